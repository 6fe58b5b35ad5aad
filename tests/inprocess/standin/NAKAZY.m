NAKAZY ; nakazy: a stand-in for the register routine, found first through gtmroutines
 quit
 ;
DATA(cursor) ; one year, "STANDIN", then the end
 quit $select(cursor="":"STANDIN",1:"")
