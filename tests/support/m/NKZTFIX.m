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
 ;
SAVES(year,from,to) ; run by mumps -run: saves orders from to to of year field by field through
 ; ZAPYS, as another program on the machine would, and writes how many saves answered 1 five times
 new order,index,param,whole,saved
 set saved=0
 for order=from:1:to do
 . set whole=1
 . for index=0:1:4 set param=year_"*"_order_"*"_index_"*mumps "_order_"/"_index_"*" set:'$$ZAPYS^NAKAZY(.param) whole=0
 . set:whole saved=saved+1
 write saved,!
 quit
