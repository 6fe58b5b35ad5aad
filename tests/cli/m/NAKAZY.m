NAKAZY ; nakazy: a stand-in register routine for the command line's write tests
 ; ZAPYS answers what ^NKZSTUB(index) holds (1 when nothing) and records each call
 quit
 ;
ZAPYS(param) ; records param in ^NKZCALLS; answers ^NKZSTUB(index), fails when it is "fail"
 new index,answer
 set index=$piece(param,"*",3)
 set ^NKZCALLS($order(^NKZCALLS(""),-1)+1)=param
 set answer=$get(^NKZSTUB(index),1)
 quit:answer="fail" 1/0
 quit answer
 ;
CALLS() ; the recorded parameters, joined by "|"
 new n,out
 set out="",n=""
 for  set n=$order(^NKZCALLS(n)) quit:n=""  set out=out_$select(out="":"",1:"|")_^NKZCALLS(n)
 quit out
 ;
RESET() ; forgets the calls and the answers; answers 1
 kill ^NKZCALLS,^NKZSTUB
 quit 1
