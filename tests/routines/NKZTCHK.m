NKZTCHK ; nakazy: the checks and counts of the routines' tests (NKZTNAKA, NKZTLINK)
 ; the counts live in ^NKZTCHK: the link's runner clears every local it does not own
 quit
 ;
START ; empties the register and the counts before a test routine's cases
 kill ^NAKAZY,^NKZAUDIT,^NKZTCHK
 set ^NKZTCHK("pass")=0,^NKZTCHK("fail")=0
 quit
 ;
EQ(actual,expected,what) ; records one check: it passes when actual equals expected
 if actual=expected set ^NKZTCHK("pass")=^NKZTCHK("pass")+1 quit
 set ^NKZTCHK("fail")=^NKZTCHK("fail")+1
 write "FAIL ",what,": got """,actual,""", expected """,expected,"""",!
 quit
 ;
END(routine) ; prints "routine: N passed, M failed", then empties the register and the counts
 write !,routine,": ",^NKZTCHK("pass")," passed, ",^NKZTCHK("fail")," failed",!
 kill ^NAKAZY,^NKZAUDIT,^NKZTCHK
 quit
