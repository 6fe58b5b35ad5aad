NAKAZY ; nakazy tests: the register routine with a write that does not end in time
 ; every entry hands over to NKZREAL, the register's own NAKAZY under that name
 ; (tests/support); a ZAPYS whose text is "ждати" first waits two minutes
 quit
 ;
DATA(cursor) ; the year after cursor, as the register's routine answers it
 quit $$DATA^NKZREAL(.cursor)
 ;
PIPP(cursor) ; the next order of a year, as the register's routine answers it; moves cursor on
 quit $$PIPP^NKZREAL(.cursor)
 ;
ZAPYS(param) ; writes as the register does, after two minutes when the text is "ждати"
 if $piece(param,"*",4)="ждати" hang 120
 quit $$ZAPYS^NKZREAL(.param)
 ;
SAVEEND() ; ends a save left unfinished, as the register's routine does
 quit $$SAVEEND^NKZREAL()
