#!/usr/bin/env bash
# The report of scripts/second-tries on a sample of `ctest -j 3 --repeat until-pass:2` output: a test
# that failed, timed out or passed at first, a repeat that passed or failed again.
set -euo pipefail
script=$1
expected=$'Passed only on its second try: Flaky.One\nPassed only on its second try: Hangs\nPassed only on its second try: Slow.Flaky'
actual=$(bash "$script" <<'OUTPUT'
Test project /build
      Start  1: Flaky.One
      Start  2: Slow.Flaky
      Start  3: Hangs
 1/14 Test  #1: Flaky.One ........................***Failed    0.08 sec
boom

      Start  1: Flaky.One
    Test  #1: Flaky.One ........................   Passed    0.02 sec
      Start  4: Solid1
 2/14 Test  #4: Solid1 ...........................   Passed    0.07 sec
      Start  5: Solid2
 3/14 Test  #5: Solid2 ...........................   Passed    0.05 sec
      Start  6: Solid3
 4/14 Test  #6: Solid3 ...........................   Passed    0.04 sec
      Start  7: Solid4
 5/14 Test  #7: Solid4 ...........................   Passed    0.05 sec
      Start  8: Solid5
 6/14 Test  #8: Solid5 ...........................   Passed    0.02 sec
      Start  9: Solid6
 7/14 Test  #9: Solid6 ...........................   Passed    0.02 sec
      Start 10: Solid7
 8/14 Test #10: Solid7 ...........................   Passed    0.03 sec
      Start 11: Solid8
 9/14 Test #11: Solid8 ...........................   Passed    0.02 sec
      Start 12: Solid9
10/14 Test #12: Solid9 ...........................   Passed    0.02 sec
      Start 13: Solid10
11/14 Test #13: Solid10 ..........................   Passed    0.02 sec
      Start 14: Broken
12/14 Test #14: Broken ...........................***Failed    0.03 sec

      Start 14: Broken
    Test #14: Broken ...........................***Failed    0.03 sec

13/14 Test  #3: Hangs ............................***Timeout   0.96 sec

      Start  3: Hangs
    Test  #3: Hangs ............................   Passed    0.03 sec
14/14 Test  #2: Slow.Flaky .......................***Failed    1.09 sec

      Start  2: Slow.Flaky
    Test  #2: Slow.Flaky .......................      Passed    1.06 sec

93% tests passed, 1 tests failed out of 14

Total Test time (real) =   2.18 sec

The following tests FAILED:
	 14 - Broken (Failed)
Errors while running CTest
OUTPUT
)
if [ "$actual" != "$expected" ]; then
  printf 'expected:\n%s\nactual:\n%s\n' "$expected" "$actual" >&2
  exit 1
fi
# A run where every test passed at once names none.
none=$(printf ' 1/1 Test #1: Solid ....   Passed    0.02 sec\n' | bash "$script")
[ -z "$none" ] || { echo "named a test that passed at once: $none" >&2; exit 1; }
