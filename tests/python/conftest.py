import os
import shutil

import pytest

import program_runs
from program_runs import MAKE_SAMPLES, SMALL_TRAINER, TEST_DIR, run


@pytest.fixture(scope="session")
def small_model():
    """A 20-round model the small trainer learns from 40 + 160 generated windows."""
    shutil.rmtree(TEST_DIR, ignore_errors=True)
    status, _, error = run(MAKE_SAMPLES, os.path.join(TEST_DIR, "root"), "--positives", "40",
                           "--negatives", "160", "--seed", "5")
    assert status == 0, error
    work = os.path.join(TEST_DIR, "work")
    os.makedirs(os.path.join(work, "OUTPUT"))
    os.makedirs(os.path.join(work, ".OUTPUT", "LUT"))
    status, _, _ = run(SMALL_TRAINER, cwd=work)
    assert status == 0
    return work


@pytest.fixture
def scratch(tmp_path):
    return str(tmp_path)
