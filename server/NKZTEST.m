NKZTEST ; nakazy: tests of NAKAZY and NKZLINK; prints PASS or FAIL lines, then a summary
 ; run on a throw-away register: mumps -run ^NKZTEST
 ; the counts live in ^NKZTEST: the runner clears every local it does not own
 kill ^NAKAZY,^NKZTEST
 set ^NKZTEST("pass")=0,^NKZTEST("fail")=0
 do DATA,PIPP,PIPPSTAR,PIPPEMPTY,ZAPYS,ZAPYSBAD,ZAPYSNUM,ZAPYSTEXT,RUNVALUE,RUNERROR,RUNLOCALS,RUNTP
 write !,"NKZTEST: ",^NKZTEST("pass")," passed, ",^NKZTEST("fail")," failed",!
 kill ^NAKAZY,^NKZTEST
 quit
 ;
EQ(actual,expected,what) ; records one check
 if actual=expected set ^NKZTEST("pass")=^NKZTEST("pass")+1 quit
 set ^NKZTEST("fail")=^NKZTEST("fail")+1
 write "FAIL ",what,": got """,actual,""", expected """,expected,"""",!
 quit
 ;
DATA ; DATA walks the years in the register's order and ends with ""
 new cursor
 kill ^NAKAZY
 do EQ($$DATA^NAKAZY(""),"","DATA on an empty register")
 set ^NAKAZY(2004,1,0)="a",^NAKAZY(2003,1,0)="b",^NAKAZY("рік",1,0)="c"
 set cursor="" do EQ($$DATA^NAKAZY(.cursor),2003,"DATA first year")
 set cursor=2003 do EQ($$DATA^NAKAZY(.cursor),2004,"DATA next year")
 set cursor=2004 do EQ($$DATA^NAKAZY(.cursor),"рік","DATA text year after numeric ones")
 set cursor="рік" do EQ($$DATA^NAKAZY(.cursor),"","DATA after the last year")
 quit
 ;
PIPP ; PIPP answers the records of a year in numeric order and moves its cursor
 new cursor,index
 kill ^NAKAZY
 for index=0:1:4 set ^NAKAZY(2004,10,index)="десять"_index,^NAKAZY(2004,2,index)="два"_index
 set ^NAKAZY(2004,100,1)="сто",^NAKAZY(2005,1,0)="other year"
 set cursor="2004*"
 do EQ($$PIPP^NAKAZY(.cursor),"2004*2*два0*два1*два2*два3*два4","PIPP first record")
 do EQ($$PIPP^NAKAZY(.cursor),"2004*10*десять0*десять1*десять2*десять3*десять4","PIPP 10 after 2")
 do EQ($$PIPP^NAKAZY(.cursor),"2004*100**сто***","PIPP missing fields are empty")
 do EQ($$PIPP^NAKAZY(.cursor),"","PIPP end of the year")
 quit
 ;
PIPPSTAR ; a year holding "*" is still one year to PIPP
 new cursor
 kill ^NAKAZY
 set ^NAKAZY("20*04",7,0)="x"
 set cursor="20*04*"
 do EQ($$PIPP^NAKAZY(.cursor),"20*04*7*x****","PIPP year with a star")
 do EQ($$PIPP^NAKAZY(.cursor),"","PIPP year with a star ends")
 quit
 ;
PIPPEMPTY ; an empty year has no orders
 new cursor
 set cursor="*"
 do EQ($$PIPP^NAKAZY(.cursor),"","PIPP empty year")
 set cursor="1999*"
 do EQ($$PIPP^NAKAZY(.cursor),"","PIPP year without orders")
 quit
 ;
ZAPYS ; ZAPYS stores the text under a numeric number and answers 1
 new param
 kill ^NAKAZY
 set param="2004*15*3*Наказ про відпустку*xyz"
 do EQ($$ZAPYS^NAKAZY(.param),1,"ZAPYS answers 1")
 do EQ($get(^NAKAZY(2004,15,3)),"Наказ про відпустку","ZAPYS stored the text")
 do EQ($data(^NAKAZY(2004,15,4)),0,"ZAPYS stored one field only")
 do EQ($tlevel,0,"ZAPYS leaves no transaction open")
 set param="2004*15*3**"
 do EQ($$ZAPYS^NAKAZY(.param),1,"ZAPYS empty text")
 do EQ($data(^NAKAZY(2004,15,3))#10,1,"ZAPYS empty text is stored")
 quit
 ;
ZAPYSBAD ; malformed parameters are refused and store nothing
 new case,param
 kill ^NAKAZY
 for case="2004*15*3*a","2004*15*3*a*b*c","*15*3*a*b","2004**3*a*b","2004* 15*3*a*b","2004*-1*3*a*b","2004*1.5*3*a*b","2004*1a*3*a*b","2004*15*5*a*b","2004*15*a*a*b","2004*15*12*a*b","2004*15**a*b","2004*1234567890123456789*1*a*b" do
 . set param=case
 . do EQ($$ZAPYS^NAKAZY(.param),0,"ZAPYS refuses "_case)
 do EQ($data(^NAKAZY),0,"ZAPYS refusals stored nothing")
 quit
 ;
ZAPYSNUM ; a number with leading zeros names the same order
 new param
 kill ^NAKAZY
 set param="2004*007*0*x*y"
 do EQ($$ZAPYS^NAKAZY(.param),1,"ZAPYS leading zeros")
 do EQ($get(^NAKAZY(2004,7,0)),"x","ZAPYS leading zeros stored under 7")
 set param="2004*123456789012345678*0*big*"
 do EQ($$ZAPYS^NAKAZY(.param),1,"ZAPYS 18 digits")
 do EQ($get(^NAKAZY(2004,123456789012345678,0)),"big","ZAPYS 18 digits exact")
 quit
 ;
ZAPYSTEXT ; long Cyrillic texts and line breaks are stored as they are
 new param,text
 kill ^NAKAZY
 set text=$translate($justify("",142)," ","Ї")
 set param="2004*1*0*"_text_"*"
 do EQ($$ZAPYS^NAKAZY(.param),1,"ZAPYS 142 Cyrillic characters")
 do EQ($get(^NAKAZY(2004,1,0)),text,"ZAPYS 142 Cyrillic characters stored")
 set text="рядок1"_$char(13,10)_"рядок2"
 set param="2004*1*1*"_text_"*"_text
 do EQ($$ZAPYS^NAKAZY(.param),1,"ZAPYS CR LF")
 do EQ($get(^NAKAZY(2004,1,1)),text,"ZAPYS CR LF stored")
 quit
 ;
RUNVALUE ; the runner hands back the value and the P0 the code left
 new value,p0out,error
 do RUN^NKZLINK("$$DATA^NAKAZY(.P0)","",.value,.p0out,.error)
 do EQ(error,"","RUN no error")
 do EQ(p0out,"","RUN P0 unchanged")
 do RUN^NKZLINK("$$BUMP^NKZTEST(.P0)","a",.value,.p0out,.error)
 do EQ(value,"bumped","RUN value")
 do EQ(p0out,"ab","RUN P0 by reference")
 quit
 ;
RUNERROR ; an error comes back as a report, with an empty value
 new value,p0out,error
 do RUN^NKZLINK("$$FAIL^NKZTEST(.P0)","a",.value,.p0out,.error)
 do EQ(value,"","RUN error value")
 do EQ(error["DIVZERO",1,"RUN error report")
 do EQ(p0out,"ab","RUN error keeps P0 as the code left it")
 do RUN^NKZLINK("1 halt","",.value,.p0out,.error)
 do EQ(value,"","RUN refuses commands after the expression")
 do EQ(error'="",1,"RUN reports commands after the expression")
 do RUN^NKZLINK("1+1","",.value,.p0out,.error)
 do EQ(value,2,"RUN works after an error")
 quit
 ;
RUNLOCALS ; locals of one run do not leak into the next
 new value,p0out,error
 do RUN^NKZLINK("$$LEAK^NKZTEST()","",.value,.p0out,.error)
 do RUN^NKZLINK("$data(leaked)","",.value,.p0out,.error)
 do EQ(value,0,"RUN locals do not leak")
 quit
 ;
RUNTP ; an error inside a transaction rolls it back
 new value,p0out,error
 kill ^NAKAZY
 do RUN^NKZLINK("$$TPFAIL^NKZTEST()","",.value,.p0out,.error)
 do EQ($tlevel,0,"RUN rolls back an open transaction")
 do EQ($data(^NAKAZY("tp")),0,"RUN rollback undid the write")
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
TPFAIL() ; test code: fails inside a transaction
 tstart ()
 set ^NAKAZY("tp",1,0)="x"
 quit 1/0
