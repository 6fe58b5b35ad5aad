NKZTWIN ; nakazy window tests: switches and log of the stand-in NAKAZY
 quit
 ;
RESET() ; forgets the answers set and the writes logged; answers 1
 kill ^NKZTANS,^NKZTLOG
 quit 1
 ;
ANSWER(param) ; param is "index*answer": the write of field index answers answer; answers 1
 set ^NKZTANS($piece(param,"*",1))=$piece(param,"*",2,$length(param,"*"))
 quit 1
 ;
WRITES() ; the number of writes logged
 quit +$get(^NKZTLOG)
 ;
WRITE(n) ; the parameter of write n
 quit $get(^NKZTLOG(n))
