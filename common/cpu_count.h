// How many threads the program may run: the CPUs in its affinity mask.
#pragma once

int AvailableCpuCount();
