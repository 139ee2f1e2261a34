#!/usr/bin/env perl
# Shows the trainer's console, whose Japanese texts are CP932 bytes, on a UTF-8
# terminal: a filter from standard input to standard output that writes each
# piece as soon as it arrives, so it can follow a running trainer
#   trainer < /dev/null | tee console.log | scripts/console_utf8.pl
# or a saved console (scripts/console_utf8.pl < console.log). iconv does the same
# for a saved console but reads all of its input before writing anything.
use strict;
use warnings;
use Encode qw(decode encode);

$| = 1;
my $pending = '';
while (sysread(STDIN, $pending, 65536, length $pending)) {
  # Converts what it can; a character cut by the read stays in $pending.
  print encode('UTF-8', decode('cp932', $pending, Encode::FB_QUIET));
}
print encode('UTF-8', decode('cp932', $pending));
