NKZTLINK ; nakazy: tests of the link's runner NKZLINK, a label a case; prints FAIL lines and a summary
 ; run on a throw-away register: mumps -run ^NKZTLINK
 do START^NKZTCHK
 do RUNVALUE,RUNERROR,RUNLOCALS,RUNTP,RUNREPORT,RUNLOCK,RUNSAVE,RUNBETWEEN
 do EVALSHAPES,EVALCLEAR,EVALREPORT
 do CHAINLIST,CHAINCARD
 do END^NKZTCHK("NKZTLINK")
 quit
 ;
RUNVALUE ; the runner hands back the value and the P0 the code left
 new value,p0out,error
 do RUN^NKZLINK("$$DATA^NAKAZY(.P0)","",.value,.p0out,.error)
 do EQ^NKZTCHK(error,"","RUN no error")
 do EQ^NKZTCHK(p0out,"","RUN P0 unchanged")
 do RUN^NKZLINK("$$BUMP^NKZTLINK(.P0)","a",.value,.p0out,.error)
 do EQ^NKZTCHK(value,"bumped","RUN value")
 do EQ^NKZTCHK(p0out,"ab","RUN P0 by reference")
 quit
 ;
RUNERROR ; an error comes back as a report, with an empty value
 new value,p0out,error
 do RUN^NKZLINK("$$FAIL^NKZTLINK(.P0)","a",.value,.p0out,.error)
 do EQ^NKZTCHK(value,"","RUN error value")
 do EQ^NKZTCHK(error["DIVZERO",1,"RUN error report")
 do EQ^NKZTCHK(p0out,"ab","RUN error keeps P0 as the code left it")
 do RUN^NKZLINK("1 halt","",.value,.p0out,.error)
 do EQ^NKZTCHK(value,"","RUN refuses commands after the expression")
 do EQ^NKZTCHK(error'="",1,"RUN reports commands after the expression")
 do RUN^NKZLINK("1+1","",.value,.p0out,.error)
 do EQ^NKZTCHK(value,2,"RUN works after an error")
 quit
 ;
RUNLOCALS ; locals of one run do not leak into the next
 new value,p0out,error
 do RUN^NKZLINK("$$LEAK^NKZTLINK()","",.value,.p0out,.error)
 do RUN^NKZLINK("$data(leaked)","",.value,.p0out,.error)
 do EQ^NKZTCHK(value,0,"RUN locals do not leak")
 quit
 ;
RUNTP ; an error inside a transaction rolls it back
 new value,p0out,error
 kill ^NAKAZY
 do RUN^NKZLINK("$$TPFAIL^NKZTLINK()","",.value,.p0out,.error)
 do EQ^NKZTCHK($tlevel,0,"RUN rolls back an open transaction")
 do EQ^NKZTCHK($data(^NAKAZY("tp")),0,"RUN rollback undid the write")
 quit
 ;
RUNREPORT ; the report a refused write leaves is the run's error report, for that run only
 new value,p0out,error
 kill ^NAKAZY
 do RUN^NKZLINK("$$ZAPYS^NAKAZY(.P0)","2004*15*9*a*",.value,.p0out,.error)
 do EQ^NKZTCHK(value,0,"RUN refused write answers 0")
 do EQ^NKZTCHK(error["(INDEX)",1,"RUN refused write reports the rule")
 do RUN^NKZLINK("$$ZAPYS^NAKAZY(.P0)","2004*15*0*a*a",.value,.p0out,.error)
 do EQ^NKZTCHK(value_"/"_error,"1/","RUN the next write reports nothing")
 do RUN^NKZLINK("$$ZAPYS^NAKAZY(.P0)","2004*15*9*a*",.value,.p0out,.error)
 do RUN^NKZLINK("1+1","",.value,.p0out,.error)
 do EQ^NKZTCHK(error,"","RUN a report does not outlive its run")
 quit
 ;
RUNLOCK ; a save's lock outlives its run; an error releases the locks its run took
 new value,p0out,error
 kill ^NAKAZY
 do RUN^NKZLINK("$$ZAPYS^NAKAZY(.P0)","2004*15*0*a*",.value,.p0out,.error)
 do EQ^NKZTCHK($$HELD^NKZTNAKA(),"^NAKAZY(2004,15) LEVEL=1","RUN the save's lock outlives the run")
 do RUN^NKZLINK("$$LOCKFAIL^NKZTLINK()","",.value,.p0out,.error)
 do EQ^NKZTCHK($$HELD^NKZTNAKA(),"","RUN an error releases the locks")
 do EQ^NKZTCHK($tlevel,0,"RUN an error inside a transaction is rolled back first")
 quit
 ;
RUNSAVE ; a save made run by run, as the program makes it (the code text, or EVAL's shape 3
 ; after a fixed shape, with nothing cleared): its fields outlive the runner's clearing
 ; between the writes, do not read back before field 4, and are stored whole there
 kill ^NAKAZY
 set ^NAKAZY(2004,15,0)="старе",^NKZTCHK("answers")=""
 do RUNWRITE(0,1),RUNWRITE(1,0),RUNWRITE(2,1),RUNWRITE(3,0)
 do EQ^NKZTCHK($get(^NAKAZY(2004,15,0)),"старе","RUNSAVE the fields kept do not read back")
 do RUNWRITE(4,1)
 do EQ^NKZTCHK(^NKZTCHK("answers"),11111,"RUNSAVE five writes taken")
 do EQ^NKZTCHK($get(^NAKAZY(2004,15,0))_"/"_$get(^NAKAZY(2004,15,4)),"нове 0/нове 4","RUNSAVE stored whole at field 4")
 do EQ^NKZTCHK($$HELD^NKZTNAKA(),"","RUNSAVE no lock after it")
 quit
 ;
RUNBETWEEN ; any other run between a save's writes ends it, as the server does (SAVEEND): its
 ; lock is gone at once, the field 4 after it is refused and nothing of it is stored
 do BETWEEN("1+1","a run of any code")
 do BETWEEN(6,"a read of a fixed shape")
 do BETWEEN("$$FAIL^NKZTLINK(.P0)","a run that fails")
 do BETWEEN("$$SAVEEND^NAKAZY()","the server's end of the save")
 quit
 ;
BETWEEN(between,what) ; RUNBETWEEN's case: between a code text, or a shape of EVAL
 ; the runner clears every local but its own, so the case waits in ^NKZTCHK
 new value,p0out,error
 kill ^NAKAZY
 set ^NAKAZY(2004,15,0)="старе",^NKZTCHK("answers")="",^NKZTCHK("case")=between,^NKZTCHK("what")=what
 do RUNWRITE(0,1),RUNWRITE(1,1),RUNWRITE(2,1),RUNWRITE(3,0)
 if ^NKZTCHK("case")?1N do EVAL^NKZLINK(^NKZTCHK("case"),0,"",2004,15,0,"",.value,.p0out,.error) set $etrap=""
 if ^NKZTCHK("case")'?1N do RUN^NKZLINK(^NKZTCHK("case"),"",.value,.p0out,.error)
 do EQ^NKZTCHK($$HELD^NKZTNAKA(),"","RUNBETWEEN "_^NKZTCHK("what")_": the lock is gone")
 do RUNWRITE(4,1)
 do EQ^NKZTCHK(^NKZTCHK("answers"),11110,"RUNBETWEEN "_^NKZTCHK("what")_": field 4 refused")
 do EQ^NKZTCHK($get(^NAKAZY(2004,15,0))_"/"_$data(^NAKAZY(2004,15,4)),"старе/0","RUNBETWEEN "_^NKZTCHK("what")_": nothing stored")
 quit
 ;
RUNWRITE(index,text) ; a write of field index of order 2004/15 through the runner: the code
 ; text (text 1) or EVAL's shape 3 with nothing cleared (text 0); its answer is appended to
 ; ^NKZTCHK("answers")
 ; (the runner's clearing takes index and text: nothing reads them after it)
 new value,p0out,error
 if text do RUN^NKZLINK("$$ZAPYS^NAKAZY(.P0)","2004*15*"_index_"*нове "_index_"*",.value,.p0out,.error) set ^NKZTCHK("answers")=^NKZTCHK("answers")_value quit
 do EVAL^NKZLINK(3,0,"","","",0,"2004*15*"_index_"*нове "_index_"*",.value,.p0out,.error)
 set $etrap="",^NKZTCHK("answers")=^NKZTCHK("answers")_value
 quit
 ;
EVALSHAPES ; each fixed shape of EVAL answers as RUN does with its code, errors included
 new value,p0out,error,expected
 kill ^NAKAZY
 set ^NAKAZY(2004,15,3)="три",^NAKAZY("20""04",7,0)="нуль"
 do SAME(5,"$D(^NAKAZY(""2004"",15))","2004",15,0,"p","EVAL $D")
 do SAME(6,"$G(^NAKAZY(""2004"",015,3))","2004","015",3,"p","EVAL $G")
 do SAME(6,"$G(^NAKAZY(""20""""04"",7,0))","20""04",7,0,"p","EVAL $G quoted year")
 do SAME(6,"$G(^NAKAZY("""",7,0))","",7,0,"p","EVAL $G null subscript fails alike")
 do SAME(1,"$$PIPP^NAKAZY(.P0)","","",0,"2004*","EVAL PIPP")
 do SAME(2,"$$DATA^NAKAZY(.P0)","","",0,"","EVAL DATA")
 do SAME(3,"$$ZAPYS^NAKAZY(.P0)","","",0,"2004*15*9*x*y","EVAL ZAPYS")
 do SAME(4,"$P($ZD($H),""/"",3)","","",0,"p","EVAL current year")
 quit
 ;
EVALCLEAR ; EVAL clears the locals first with clear 1 only (the checks' counts wait in ^NKZTCHK)
 new value,p0out,error
 set left=1
 do EVAL^NKZLINK(0,0,"$data(left)","","",0,"",.value,.p0out,.error)
 set $etrap=""
 do EQ^NKZTCHK(value,1,"EVAL clear 0 keeps the locals")
 do EVAL^NKZLINK(0,1,"$data(left)","","",0,"",.value,.p0out,.error)
 set $etrap=""
 do EQ^NKZTCHK(value,0,"EVAL clear 1 clears them")
 quit
 ;
EVALREPORT ; a refused write's report is its own run's, also for the next run that does not clear
 new value,p0out,error
 kill ^NAKAZY
 do EVAL^NKZLINK(3,1,"","","",0,"2004*15*9*a*",.value,.p0out,.error)
 set $etrap=""
 do EQ^NKZTCHK(value_"/"_(error["(INDEX)"),"0/1","EVAL shape 3 refusal reports the rule")
 do EVAL^NKZLINK(1,0,"","","",0,"2004*",.value,.p0out,.error)
 set $etrap=""
 do EQ^NKZTCHK(error,"","EVAL clear 0 after a refusal reports nothing")
 quit
 ;
CHAINLIST ; CHAIN answers a listing's run as EVAL does and packs the runs after it, to the end or its limits
 new value,p0out,error,ahead
 kill ^NAKAZY
 set ^NAKAZY(2004,15,0)="нуль",^NAKAZY(2004,16,3)="три",^NAKAZY(2004,17,1)="один"
 do CHAIN^NKZLINK(1,1,"","",255,1048576,"2004*",.value,.p0out,.error,.ahead)
 set $etrap=""
 do EQ^NKZTCHK(value_"|"_p0out_"|"_error,"2004*15*нуль****|2004*15|","CHAIN listing's run")
 do EQ^NKZTCHK(ahead,$$PACKED("2004*16****три*","2004*16")_$$PACKED("2004*17**один***","2004*17")_$$PACKED("","2004*17"),"CHAIN listing's runs to its end")
 do CHAIN^NKZLINK(1,1,"","",1,1048576,"2004*",.value,.p0out,.error,.ahead)
 set $etrap=""
 do EQ^NKZTCHK(ahead,$$PACKED("2004*16****три*","2004*16"),"CHAIN listing's runs up to count")
 do CHAIN^NKZLINK(1,1,"","",255,60,"2004*",.value,.p0out,.error,.ahead)
 set $etrap=""
 do EQ^NKZTCHK(ahead,$$PACKED("2004*16****три*","2004*16"),"CHAIN listing's runs within limit")
 do CHAIN^NKZLINK(1,1,"","",255,1048576,"2004*17",.value,.p0out,.error,.ahead)
 set $etrap=""
 do EQ^NKZTCHK(value_"|"_ahead,"|","CHAIN nothing after the listing's end")
 quit
 ;
CHAINCARD ; CHAIN answers an order's existence test as EVAL does and packs the reads of its five fields
 new value,p0out,error,ahead,long
 kill ^NAKAZY
 set ^NAKAZY(2004,15,0)="нуль",^NAKAZY(2004,15,3)="три"
 do CHAIN^NKZLINK(5,1,"2004","015",5,1048576,"",.value,.p0out,.error,.ahead)
 set $etrap=""
 do EQ^NKZTCHK(value_"|"_error,"10|","CHAIN existence test")
 do EQ^NKZTCHK(ahead,"8 нуль0 0 0 0 0 6 три0 0 0 ","CHAIN the five reads")
 set long=$translate($justify("",1005)," ","x")
 do CHAIN^NKZLINK(5,1,long,"1",5,1048576,"",.value,.p0out,.error,.ahead)
 set $etrap=""
 do EQ^NKZTCHK(value_"|"_error,"0|","CHAIN a test that passes before reads that fail")
 do EQ^NKZTCHK(+ahead,0,"CHAIN the failing read's value")
 do EQ^NKZTCHK(ahead["GVSUBOFLOW",1,"CHAIN the failing read's report, and no read after it")
 do EQ^NKZTCHK($length(ahead,"GVSUBOFLOW"),2,"CHAIN only the first failing read")
 quit
 ;
PACKED(value,p0) ; a listing's run as CHAIN packs it, with no report
 quit $zlength(value)_" "_value_$zlength(p0)_" "_p0_"0 "
 ;
SAME(shape,code,year,number,index,p0,what) ; checks EVAL of shape against RUN of code
 ; both clear every local but their own, so p0, what and RUN's answer wait in ^NKZTCHK
 new value,p0out,error
 set ^NKZTCHK("p0")=p0,^NKZTCHK("what")=what
 do RUN^NKZLINK(code,^NKZTCHK("p0"),.value,.p0out,.error)
 set ^NKZTCHK("run",1)=value,^NKZTCHK("run",2)=p0out,^NKZTCHK("run",3)=error
 do EVAL^NKZLINK(shape,1,"",year,number,index,^NKZTCHK("p0"),.value,.p0out,.error)
 set $etrap="" ; an error in the checks below must show, not go to the runner's trap
 do EQ^NKZTCHK(value,^NKZTCHK("run",1),^NKZTCHK("what")_" value")
 do EQ^NKZTCHK(p0out,^NKZTCHK("run",2),^NKZTCHK("what")_" P0")
 do EQ^NKZTCHK(error,^NKZTCHK("run",3),^NKZTCHK("what")_" report")
 quit
 ;
BUMP(p) ; test code: changes its argument
 set p=p_"b"
 quit "bumped"
 ;
FAIL(p) ; test code: changes its argument, then fails
 set p=p_"b"
 quit 1/0
 ;
LEAK() ; test code: leaves a local behind
 set leaked=1
 quit 1
 ;
LOCKFAIL() ; test code: takes a lock, then fails inside a transaction
 lock +^NKZTLOCK
 tstart ()
 quit 1/0
 ;
TPFAIL() ; test code: fails inside a transaction
 tstart ()
 set ^NAKAZY("tp",1,0)="x"
 quit 1/0
