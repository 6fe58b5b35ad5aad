NKZTSTUB ; nakazy tests: the answers and the log of the stand-in NAKAZY (tests/support/m)
 ; ^NKZTSTUB("answer",index): what the write of field index answers; ^NKZTSTUB("sent",n): the
 ; parameter of write n; ^NKZTSTUB("sent"): how many writes were logged; ^NKZTSTUB("listing"):
 ; the report every PIPP run leaves beside its answer
 quit
 ;
RESET() ; forgets the answers set and the writes logged; answers 1
 kill ^NKZTSTUB
 quit 1
 ;
ANSWER(param) ; param is "index*answer": the write of field index answers answer; answers 1
 set ^NKZTSTUB("answer",$piece(param,"*",1))=$piece(param,"*",2,$length(param,"*"))
 quit 1
 ;
WRITES() ; the number of writes logged
 quit +$get(^NKZTSTUB("sent"))
 ;
WRITE(n) ; the parameter of write n
 quit $get(^NKZTSTUB("sent",n))
 ;
CALLS() ; the parameters of the writes logged, in order, joined by "|"
 new n,out
 set out=""
 for n=1:1:$$WRITES() set out=out_$select(n=1:"",1:"|")_$$WRITE(n)
 quit out
 ;
LISTING(report) ; every PIPP run leaves report beside its answer; answers 1
 set ^NKZTSTUB("listing")=report
 quit 1
