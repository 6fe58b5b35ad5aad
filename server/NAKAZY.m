NAKAZY ; nakazy: the register of orders in ^NAKAZY(year,number,index)=text
 ; year: text subscript; number: numeric subscript; index: 0 to 4
 quit
 ;
DATA(cursor) ; the year after cursor in the register's order; "" gives the first, the last gives ""
 quit $order(^NAKAZY(cursor))
 ;
PIPP(cursor) ; next order of a year: cursor is "year*" at the start, "year*number" after each call
 ; answers "year*number*text0*text1*text2*text3*text4" and moves cursor on; "" after the last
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
ZAPYS(param) ; stores one field: param is "year*number*index*text*text1"
 ; answers 1 once the write is committed, 0 when param is malformed and nothing was stored
 new year,number,index,text
 quit:$length(param,"*")'=5 0
 set year=$piece(param,"*",1),number=$piece(param,"*",2)
 set index=$piece(param,"*",3),text=$piece(param,"*",4)
 quit:year="" 0
 quit:'$$ISNUMBER(number) 0
 quit:index'?1N 0
 quit:index>4 0
 tstart ()
 set ^NAKAZY(year,+number,index)=text
 tcommit
 quit 1
 ;
ISNUMBER(text) ; 1 when text is digits only and names one number exactly (at most 18 digits)
 new digits
 quit:text'?1.N 0
 set digits=text
 for  quit:$length(digits)=1  quit:$extract(digits)'="0"  set digits=$extract(digits,2,$length(digits))
 quit $length(digits)<19
