NAKAZY ; nakazy tests: a stand-in for the register routine that records who made each write
 ; DATA, PIPP and ZAPYS hand over to NKZREAL, the register's own NAKAZY under that name
 ; (tests/support); ZAPYS first records NAKAZY_ACTOR as its process has it
 quit
 ;
DATA(cursor) ; the year after cursor, as the register's routine answers it
 quit $$DATA^NKZREAL(.cursor)
 ;
PIPP(cursor) ; the next order of a year, as the register's routine answers it; moves cursor on
 quit $$PIPP^NKZREAL(.cursor)
 ;
ZAPYS(param) ; sets ^NKZTACT("year*number*index") to who writes, then writes as the register does
 set ^NKZTACT($piece(param,"*",1,3))=$ztrnlnm("NAKAZY_ACTOR")
 quit $$ZAPYS^NKZREAL(.param)
