NKZTNAKA ; nakazy: tests of the register routine NAKAZY, a label a case; prints FAIL lines and a summary
 ; run on a throw-away register: mumps -run ^NKZTNAKA
 do START^NKZTCHK
 do DATA,PIPP,PIPPSTAR,PIPPEMPTY,ZAPYS,ZAPYSBAD,ZAPYSNUM,ZAPYSTEXT
 do END^NKZTCHK("NKZTNAKA")
 quit
 ;
DATA ; DATA walks the years in the register's order and ends with ""
 new cursor
 kill ^NAKAZY
 do EQ^NKZTCHK($$DATA^NAKAZY(""),"","DATA on an empty register")
 set ^NAKAZY(2004,1,0)="a",^NAKAZY(2003,1,0)="b",^NAKAZY("рік",1,0)="c"
 set cursor="" do EQ^NKZTCHK($$DATA^NAKAZY(.cursor),2003,"DATA first year")
 set cursor=2003 do EQ^NKZTCHK($$DATA^NAKAZY(.cursor),2004,"DATA next year")
 set cursor=2004 do EQ^NKZTCHK($$DATA^NAKAZY(.cursor),"рік","DATA text year after numeric ones")
 set cursor="рік" do EQ^NKZTCHK($$DATA^NAKAZY(.cursor),"","DATA after the last year")
 quit
 ;
PIPP ; PIPP answers the records of a year in numeric order and moves its cursor
 new cursor,index
 kill ^NAKAZY
 for index=0:1:4 set ^NAKAZY(2004,10,index)="десять"_index,^NAKAZY(2004,2,index)="два"_index
 set ^NAKAZY(2004,100,1)="сто",^NAKAZY(2005,1,0)="other year"
 set cursor="2004*"
 do EQ^NKZTCHK($$PIPP^NAKAZY(.cursor),"2004*2*два0*два1*два2*два3*два4","PIPP first record")
 do EQ^NKZTCHK($$PIPP^NAKAZY(.cursor),"2004*10*десять0*десять1*десять2*десять3*десять4","PIPP 10 after 2")
 do EQ^NKZTCHK($$PIPP^NAKAZY(.cursor),"2004*100**сто***","PIPP missing fields are empty")
 do EQ^NKZTCHK($$PIPP^NAKAZY(.cursor),"","PIPP end of the year")
 quit
 ;
PIPPSTAR ; a year holding "*" is still one year to PIPP
 new cursor
 kill ^NAKAZY
 set ^NAKAZY("20*04",7,0)="x"
 set cursor="20*04*"
 do EQ^NKZTCHK($$PIPP^NAKAZY(.cursor),"20*04*7*x****","PIPP year with a star")
 do EQ^NKZTCHK($$PIPP^NAKAZY(.cursor),"","PIPP year with a star ends")
 quit
 ;
PIPPEMPTY ; an empty year has no orders
 new cursor
 set cursor="*"
 do EQ^NKZTCHK($$PIPP^NAKAZY(.cursor),"","PIPP empty year")
 set cursor="1999*"
 do EQ^NKZTCHK($$PIPP^NAKAZY(.cursor),"","PIPP year without orders")
 quit
 ;
ZAPYS ; ZAPYS stores the text under a numeric number and answers 1
 new param
 kill ^NAKAZY
 set param="2004*15*3*Наказ про відпустку*xyz"
 do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),1,"ZAPYS answers 1")
 do EQ^NKZTCHK($get(^NAKAZY(2004,15,3)),"Наказ про відпустку","ZAPYS stored the text")
 do EQ^NKZTCHK($data(^NAKAZY(2004,15,4)),0,"ZAPYS stored one field only")
 do EQ^NKZTCHK($tlevel,0,"ZAPYS leaves no transaction open")
 set param="2004*15*3**"
 do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),1,"ZAPYS empty text")
 do EQ^NKZTCHK($data(^NAKAZY(2004,15,3))#10,1,"ZAPYS empty text is stored")
 quit
 ;
ZAPYSBAD ; malformed parameters are refused and store nothing
 new case,param
 kill ^NAKAZY
 for case="2004*15*3*a","2004*15*3*a*b*c","*15*3*a*b","2004**3*a*b","2004* 15*3*a*b","2004*-1*3*a*b","2004*1.5*3*a*b","2004*1a*3*a*b","2004*15*5*a*b","2004*15*a*a*b","2004*15*12*a*b","2004*15**a*b","2004*1234567890123456789*1*a*b" do
 . set param=case
 . do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),0,"ZAPYS refuses "_case)
 do EQ^NKZTCHK($data(^NAKAZY),0,"ZAPYS refusals stored nothing")
 quit
 ;
ZAPYSNUM ; a number with leading zeros names the same order
 new param
 kill ^NAKAZY
 set param="2004*007*0*x*y"
 do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),1,"ZAPYS leading zeros")
 do EQ^NKZTCHK($get(^NAKAZY(2004,7,0)),"x","ZAPYS leading zeros stored under 7")
 set param="2004*123456789012345678*0*big*"
 do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),1,"ZAPYS 18 digits")
 do EQ^NKZTCHK($get(^NAKAZY(2004,123456789012345678,0)),"big","ZAPYS 18 digits exact")
 quit
 ;
ZAPYSTEXT ; long Cyrillic texts and line breaks are stored as they are
 new param,text
 kill ^NAKAZY
 set text=$translate($justify("",142)," ","Ї")
 set param="2004*1*0*"_text_"*"
 do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),1,"ZAPYS 142 Cyrillic characters")
 do EQ^NKZTCHK($get(^NAKAZY(2004,1,0)),text,"ZAPYS 142 Cyrillic characters stored")
 set text="рядок1"_$char(13,10)_"рядок2"
 set param="2004*1*1*"_text_"*"_text
 do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),1,"ZAPYS CR LF")
 do EQ^NKZTCHK($get(^NAKAZY(2004,1,1)),text,"ZAPYS CR LF stored")
 quit
