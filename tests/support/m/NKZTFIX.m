NKZTFIX ; nakazy: test fixture helpers, evaluated through the link by the C++ tests
 quit
 ;
CLEAR() ; empties the register and its audit trail; answers 1
 kill ^NAKAZY,^NKZAUDIT
 quit 1
 ;
PUT(param) ; stores "year*number*index*text" as it stands (no checks); answers 1
 set ^NAKAZY($piece(param,"*",1),$piece(param,"*",2),$piece(param,"*",3))=$piece(param,"*",4,$length(param,"*"))
 quit 1
