NAKAZY ; nakazy window tests: stand-in for the register routine, with writes that answer what a case sets
 ; ^NAKAZY(year,number,index)=text as the real routine keeps it; ^NKZTANS(index) is the answer
 ; of the write of field index (1 when unset; "ERR" raises an error); ^NKZTLOG(n) logs each write
 quit
 ;
DATA(cursor) ; the year after cursor; "" gives the first, the last gives ""
 quit $order(^NAKAZY(cursor))
 ;
PIPP(cursor) ; next order of a year: cursor is "year*" at the start, "year*number" after each call
 new year,number,record,index
 set year=$piece(cursor,"*",1,$length(cursor,"*")-1)
 set number=$piece(cursor,"*",$length(cursor,"*"))
 quit:year="" ""
 set number=$order(^NAKAZY(year,number))
 quit:number="" ""
 set record=year_"*"_number
 for index=0:1:4 set record=record_"*"_$get(^NAKAZY(year,number,index))
 set cursor=year_"*"_number
 quit record
 ;
ZAPYS(param) ; logs param "year*number*index*text*text1", stores the field, answers ^NKZTANS(index)
 new index,answer
 set ^NKZTLOG($get(^NKZTLOG)+1)=param,^NKZTLOG=$get(^NKZTLOG)+1
 set index=$piece(param,"*",3)
 set ^NAKAZY($piece(param,"*",1),+$piece(param,"*",2),index)=$piece(param,"*",4)
 set answer=$get(^NKZTANS(index),1)
 if answer="ERR" set answer=1/0
 quit answer
