NKZTNAKA ; nakazy: tests of the register routine NAKAZY, a label a case; prints FAIL lines and a summary
 ; run on a throw-away register: mumps -run ^NKZTNAKA
 do START^NKZTCHK
 do DATA,PIPP,PIPPSTAR,PIPPEMPTY,PIPPCUT,ZAPYS,ZAPYSBAD,ZAPYSNUM,ZAPYSTEXT,ZAPYSLONG,ZAPYSMOST
 do ROOM,WHOLE,GAPS,LATE,LONE,SAVESIZE,YEARS
 do SAVELOCK,PAIRRULE,SAVEWAIT,JOURNAL,FROZEN,AUDIT,ACTOR,CARD,CARDBAD,DELETE,HISTORY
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
ZAPYS ; a save's five writes store the five texts under a numeric number, each answered 1
 kill ^NAKAZY
 do EQ^NKZTCHK($$SAVE(2004,15,"нуль","один","","Наказ про відпустку","чотири"),11111,"ZAPYS answers 1 five times")
 do EQ^NKZTCHK($$CARDOF(2004,15),"нуль|один||Наказ про відпустку|чотири#4","ZAPYS stored the five texts")
 do EQ^NKZTCHK($data(^NAKAZY(2004,15,2))#10,1,"ZAPYS an empty text is stored")
 do EQ^NKZTCHK($tlevel,0,"ZAPYS leaves no transaction open")
 do EQ^NKZTCHK($$HELD(),"","ZAPYS the save keeps no lock")
 quit
 ;
ZAPYSBAD ; malformed parameters are refused and store nothing
 new case,param
 kill ^NAKAZY
 new year,rule
 kill ^NKZAUDIT
 set year=$translate($justify("",256)," ","y")
 for case="2004*15*3*a;PIECES","2004*15*3*a*b*c;PIECES","*15*3*a*b;YEAR","2004**3*a*b;NUMBER","2004* 15*3*a*b;NUMBER","2004*-1*3*a*b;NUMBER","2004*1.5*3*a*b;NUMBER","2004*1a*3*a*b;NUMBER","2004*15*5*a*b;INDEX","2004*15*a*a*b;INDEX","2004*15*12*a*b;INDEX","2004*15**a*b;INDEX","2004*1234567890123456789*1*a*b;NUMBER",year_"*1*0*a*b;YEARLONG" do
 . set param=$piece(case,";",1),rule=$piece(case,";",2)
 . do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),0,"ZAPYS refuses "_$extract(case,1,40))
 . do EQ^NKZTCHK($get(nkzreport)[("("_rule_"): "),1,"ZAPYS names the rule "_rule_" for "_$extract(case,1,40))
 do EQ^NKZTCHK($data(^NAKAZY),0,"ZAPYS refusals stored nothing")
 do EQ^NKZTCHK($data(^NKZAUDIT),0,"ZAPYS refusals recorded nothing")
 set year=$translate($justify("",127)," ","ж")_"y",param=year_"*1*0*a*"
 do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),1,"ZAPYS a year of 255 bytes")
 do EQ^NKZTCHK($data(nkzreport),0,"ZAPYS leaves no report when it writes")
 quit
 ;
ZAPYSNUM ; a number with leading zeros names the same order, also within one save
 new param,index
 kill ^NAKAZY
 do EQ^NKZTCHK($$SAVE(2004,"007","x","y","","",""),11111,"ZAPYS leading zeros")
 do EQ^NKZTCHK($get(^NAKAZY(2004,7,0)),"x","ZAPYS leading zeros stored under 7")
 set param="2004*07*0*нове*" if $$ZAPYS^NAKAZY(.param)
 for index=1:1:4 set param="2004*"_$extract("0007",5-index,4)_"*"_index_"**" if $$ZAPYS^NAKAZY(.param)
 do EQ^NKZTCHK($get(^NAKAZY(2004,7,0)),"нове","ZAPYS one save whatever zeros its writes lead with")
 do EQ^NKZTCHK($$SAVE(2004,123456789012345678,"big","","","",""),11111,"ZAPYS 18 digits")
 do EQ^NKZTCHK($get(^NAKAZY(2004,123456789012345678,0)),"big","ZAPYS 18 digits exact")
 quit
 ;
ZAPYSTEXT ; long Cyrillic texts and line breaks are stored as they are
 new long,lines
 kill ^NAKAZY
 set long=$translate($justify("",142)," ","Ї"),lines="рядок1"_$char(13,10)_"рядок2"
 do EQ^NKZTCHK($$SAVE(2004,1,long,lines,"","",""),11111,"ZAPYS 142 Cyrillic characters, CR LF")
 do EQ^NKZTCHK($get(^NAKAZY(2004,1,0)),long,"ZAPYS 142 Cyrillic characters stored")
 do EQ^NKZTCHK($get(^NAKAZY(2004,1,1)),lines,"ZAPYS CR LF stored")
 quit
 ;
PIPPCUT ; a record longer than the longest string is listed with its longest texts cut to fit
 new cursor,record,long
 kill ^NAKAZY
 set long=$translate($justify("",400000)," ","ж")
 set ^NAKAZY(2004,1,0)=long,^NAKAZY(2004,1,1)="коротке",^NAKAZY(2004,1,2)=$extract(long,1,150000)
 set ^NAKAZY(2004,1,3)=long,^NAKAZY(2004,2,0)="наступний"
 set cursor="2004*",record=$$PIPP^NAKAZY(.cursor)
 do EQ^NKZTCHK($zlength(record)'>1048576,1,"PIPP record fits the longest string")
 do EQ^NKZTCHK($length(record,"*"),7,"PIPP cut record keeps seven fields")
 do EQ^NKZTCHK($piece(record,"*",4),"коротке","PIPP short text stays whole")
 do EQ^NKZTCHK($piece(record,"*",5),$extract(long,1,150000),"PIPP text within its share stays whole")
 do EQ^NKZTCHK($piece(record,"*",3)=$piece(record,"*",6),1,"PIPP the longest texts are cut alike")
 do EQ^NKZTCHK(long[$piece(record,"*",3),1,"PIPP a cut text is a start of the stored one")
 do EQ^NKZTCHK($zlength($piece(record,"*",3))>300000,1,"PIPP a cut text takes what is left")
 do EQ^NKZTCHK($$PIPP^NAKAZY(.cursor),"2004*2*наступний****","PIPP goes on after a cut record")
 do EQ^NKZTCHK($get(^NAKAZY(2004,1,0)),long,"PIPP the stored text stays whole")
 do EQ^NKZTCHK($$CUT^NAKAZY("aж",2),"a","CUT never splits a character")
 do EQ^NKZTCHK($$CUT^NAKAZY("aж",3),"aж","CUT a text that fits stays whole")
 quit
 ;
ZAPYSLONG ; a save whose fields so far already make the record longer than the longest string
 ; is refused at that field, and nothing of it is stored
 new long
 kill ^NAKAZY
 set long=$translate($justify("",400000)," ","ж")
 do EQ^NKZTCHK($$SAVE(2004,1,long,$extract(long,1,120000),"","",""),11111,"ZAPYS a record just under the limit")
 do EQ^NKZTCHK($$SAVE(2004,2,long,$extract(long,1,120000),$extract(long,1,5000),"",""),110,"ZAPYS refuses at the field that passes the limit")
 do EQ^NKZTCHK($get(nkzreport)["(TOOLONG)",1,"ZAPYS names TOOLONG")
 do EQ^NKZTCHK($data(^NAKAZY(2004,2)),0,"ZAPYS nothing of the refused save is stored")
 do EQ^NKZTCHK($$HELD(),"","ZAPYS a refusal ends the save")
 quit
 ;
ZAPYSMOST ; the longest field a record holds is written and replaced, by ZAPYS and by CARD
 new param,year,number,most,one,other
 kill ^NAKAZY,^NKZAUDIT
 set year=$translate($justify("",255)," ","9"),number=123456789012345678
 set most=$$LONGEST^NAKAZY()-$zlength(year)-$zlength(number)-6
 set one=$translate($justify("",most)," ","a"),other=$translate(one,"a","b")
 do EQ^NKZTCHK($$SAVE(year,number,one,"","","",""),11111,"ZAPYSMOST the longest field written")
 do EQ^NKZTCHK($$SAVE(year,number,other,"","","",""),11111,"ZAPYSMOST the longest field replaced")
 do EQ^NKZTCHK($get(nkzreport),"","ZAPYSMOST no report")
 do EQ^NKZTCHK($get(^NAKAZY(year,number,0))=other,1,"ZAPYSMOST the field replaced whole")
 do EQ^NKZTCHK($get(^NKZAUDIT(year,number,2,"old"))=one,1,"ZAPYSMOST the history keeps the old text")
 set param=year_"*"_number_"*"_one_"****" do EQ^NKZTCHK($$CARD^NAKAZY(.param),1,"ZAPYSMOST the longest field replaced by CARD")
 do EQ^NKZTCHK($get(^NAKAZY(year,number,0))=one,1,"ZAPYSMOST CARD stored it whole")
 quit
 ;
ROOM ; what GT.M's refusals of a transaction become, and the room small writes never ask for
 do EQ^NKZTCHK($$UPDATERULE^NAKAZY("150381506,STORE+3^NAKAZY,%GTM-E-TRANS2BIG, Transaction exceeded available buffer space for region DEFAULT"),"TOOLONG","ROOM TRANS2BIG")
 do EQ^NKZTCHK($$UPDATERULE^NAKAZY("150381114,COMMIT+1^NAKAZY,%GTM-E-JNLTRANS2BIG, Transaction needs an estimated [16912 blocks] in journal file"),"TOOLONG","ROOM JNLTRANS2BIG")
 do EQ^NKZTCHK($$UPDATERULE^NAKAZY("150383834,STORE+3^NAKAZY,%GTM-E-SCNDDBNOUPD, Database updates not allowed"),"STANDBY","ROOM SCNDDBNOUPD")
 do EQ^NKZTCHK($$UPDATERULE^NAKAZY("150373850,STORE+3^NAKAZY,%GTM-E-GVUNDEF, Global variable undefined"),"","ROOM another error is no refusal")
 do EQ^NKZTCHK($$ROOM^NAKAZY(65535),"","ROOM a small write asks nothing")
 do EQ^NKZTCHK($$ROOM^NAKAZY(4*1048576),"","ROOM the longest replacement fits a new register")
 do EQ^NKZTCHK($$ROOM^NAKAZY(64*1048576),"TOOLONG","ROOM a transaction past the buffers is refused")
 quit
 ;
SAVELOCK ; a save holds its order's lock from the write of field 0 to that of field 4
 new param,index
 kill ^NAKAZY
 for index=0:1:4 do
 . set param="2004*15*"_index_"*т"_index_"*т1"
 . do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),1,"SAVELOCK write "_index)
 . do EQ^NKZTCHK($$HELD(),$select(index<4:"^NAKAZY(2004,15) LEVEL=1",1:""),"SAVELOCK lock after field "_index)
 do EQ^NKZTCHK($tlevel,0,"SAVELOCK no transaction open")
 set param="2004*16*2*x*" do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),0,"SAVELOCK a field alone is refused")
 do EQ^NKZTCHK($$HELD(),"","SAVELOCK a field alone keeps no lock")
 set param="2004*15*0*a*" do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),1,"SAVELOCK a save begins")
 set param="2004*15*7*a*" do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),0,"SAVELOCK a refusal")
 do EQ^NKZTCHK($$HELD(),"","SAVELOCK a refusal ends the save")
 set param="2004*15*0*a*" do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),1,"SAVELOCK a save that never ended")
 set param="2004*17*0*b*" do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),1,"SAVELOCK the next save")
 do EQ^NKZTCHK($$HELD(),"^NAKAZY(2004,17) LEVEL=1","SAVELOCK the next save drops the lock left")
 set param="bad" do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),0,"SAVELOCK malformed")
 do EQ^NKZTCHK($$HELD(),"","SAVELOCK a malformed write ends the save")
 lock +^NKZTOWN
 do EQ^NKZTCHK($$SAVE(2004,15,"a","","","",""),11111,"SAVELOCK a save beside the caller's lock")
 do EQ^NKZTCHK($$HELD(),"^NKZTOWN LEVEL=1","SAVELOCK the caller's own locks stay")
 set param="2004*15*0*a*" if $$ZAPYS^NAKAZY(.param)
 do EQ^NKZTCHK($$SAVEEND^NAKAZY(),1,"SAVELOCK SAVEEND answers 1")
 do EQ^NKZTCHK($$HELD(),"^NKZTOWN LEVEL=1","SAVELOCK SAVEEND ends the save, not the caller's locks")
 lock -^NKZTOWN
 quit
 ;
PAIRRULE ; the refusals of a write its server makes before anything is written (the pair's, the
 ; stop's) answer 0, end the save and name their rule
 new param,rule
 for rule="CUTOFF","REJOIN","STOPPING" do
 . kill nkzreport
 . set param="2004*18*0*a*" if $$ZAPYS^NAKAZY(.param)
 . do EQ^NKZTCHK($$REFUSE^NAKAZY(rule),0,"PAIRRULE "_rule_" answers 0")
 . do EQ^NKZTCHK($$HELD(),"","PAIRRULE "_rule_" ends the save")
 . do EQ^NKZTCHK($extract(nkzreport,1,20+$length(rule)),"Запис відхилено ("_rule_"): ","PAIRRULE "_rule_" names its rule")
 . do EQ^NKZTCHK($length($$RULETEXT^NAKAZY(rule))>40,1,"PAIRRULE "_rule_" has its sentence")
 kill nkzreport
 quit
 ;
SAVEWAIT ; an order another process is saving is refused after a bounded wait, then written
 new param,pid,started
 kill ^NAKAZY
 set ^NKZTCHK("hold")=0
 job HOLD^NKZTNAKA(2004,15):(output="/dev/null":error="/dev/null")
 set pid=$zjob
 do EQ^NKZTCHK($$UNTIL("^NKZTCHK(""hold"")=1"),1,"SAVEWAIT the other process holds the order")
 set param="2004*15*0*a*",started=$zut
 do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),0,"SAVEWAIT refused while held")
 do EQ^NKZTCHK($get(nkzreport)["(LOCKED)",1,"SAVEWAIT names LOCKED")
 do EQ^NKZTCHK($zut-started<10000000,1,"SAVEWAIT the wait is bounded")
 do EQ^NKZTCHK($$SAVE(2004,16,"b","","","",""),11111,"SAVEWAIT another order is written")
 set ^NKZTCHK("hold")=2
 do EQ^NKZTCHK($$UNTIL("'$zgetjpi("_pid_",""ISPROCALIVE"")"),1,"SAVEWAIT the other process ends")
 do EQ^NKZTCHK($$SAVE(2004,15,"a","","","",""),11111,"SAVEWAIT written once released")
 quit
 ;
JOURNAL ; a journal that is enabled but off refuses writes; once on again they are written
 new param
 kill ^NAKAZY
 do EQ^NKZTCHK($$MUPIP("set -journal=enable,off -region DEFAULT"),0,"JOURNAL switched off")
 do EQ^NKZTCHK($view("JNLACTIVE","DEFAULT"),1,"JOURNAL enabled but off")
 set param="2004*15*0*a*" do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),0,"JOURNAL refused while off")
 do EQ^NKZTCHK($get(nkzreport)["(JOURNAL)",1,"JOURNAL names the rule")
 do EQ^NKZTCHK($data(^NAKAZY),0,"JOURNAL nothing stored")
 set param="2004*15*a*b*c*d*e" do EQ^NKZTCHK($$CARD^NAKAZY(.param),0,"JOURNAL a card refused")
 do EQ^NKZTCHK($$MUPIP("set -journal=enable,on,before -region DEFAULT"),0,"JOURNAL switched on")
 do EQ^NKZTCHK($$SAVE(2004,15,"a","","","",""),11111,"JOURNAL written once on")
 quit
 ;
FROZEN ; a register frozen for maintenance refuses writes at once instead of waiting
 ; (the checks' counts are globals too: they are recorded once the register is thawed)
 new param,frozen,answer,report,held,deleted
 kill ^NAKAZY
 set frozen=$$MUPIP("freeze -on DEFAULT")
 set param="2004*15*0*a*",answer=$$ZAPYS^NAKAZY(.param),report=$get(nkzreport),held=$$HELD()
 set param="2004*15",deleted=$$DELETE^NAKAZY(.param)
 do EQ^NKZTCHK($$MUPIP("freeze -off DEFAULT"),0,"FROZEN thawed")
 do EQ^NKZTCHK(frozen,0,"FROZEN frozen")
 do EQ^NKZTCHK(answer,0,"FROZEN refused")
 do EQ^NKZTCHK(report["(FROZEN)",1,"FROZEN names the rule")
 do EQ^NKZTCHK(held,"","FROZEN the refusal ends the save")
 do EQ^NKZTCHK(deleted,0,"FROZEN a delete refused")
 do EQ^NKZTCHK($$SAVE(2004,15,"a","","","",""),11111,"FROZEN written once thawed")
 quit
 ;
AUDIT ; every write that changes a field is recorded beside the register, in nodes of its own
 new long,before
 kill ^NAKAZY,^NKZAUDIT
 if $$SAVE(2004,15,"","","перше","","")
 if $$SAVE(2004,15,"","","друге","","")
 if $$SAVE(2004,15,"","","друге","","")
 do EQ^NKZTCHK($get(^NKZAUDIT(2004,15)),2,"AUDIT an unchanged text records nothing")
 do EQ^NKZTCHK($get(^NKZAUDIT(2004,15,2,"old")),"перше","AUDIT the old text")
 do EQ^NKZTCHK($get(^NKZAUDIT(2004,15,2,"new")),"друге","AUDIT the new text")
 do EQ^NKZTCHK($get(^NKZAUDIT(2004,15,2,"field")),2,"AUDIT the field")
 do EQ^NKZTCHK($get(^NKZAUDIT(2004,15,2,"action")),"write","AUDIT the action")
 do EQ^NKZTCHK($get(^NKZAUDIT(2004,15,1,"old")),"","AUDIT a first write's old text")
 do EQ^NKZTCHK(^NKZAUDIT(2004,15,2,"time")'<^NKZAUDIT(2004,15,1,"time"),1,"AUDIT times in order")
 do EQ^NKZTCHK($zut-^NKZAUDIT(2004,15,2,"time")<60000000,1,"AUDIT the time is now")
 do EQ^NKZTCHK($get(^NKZAUDIT(2004,15,2,"who"))'="",1,"AUDIT who")
 ; a save's changes: the entries after those before, in the order of their fields, one commit's time and writer
 if $$SAVE(2004,17,"а","","б","","в")
 do EQ^NKZTCHK($$SAVE(2004,17,"а","г","б","ґ","д"),11111,"AUDIT a save of three changes")
 do EQ^NKZTCHK(^NKZAUDIT(2004,17)_":"_^NKZAUDIT(2004,17,4,"field")_^NKZAUDIT(2004,17,5,"field")_^NKZAUDIT(2004,17,6,"field")_":"_^NKZAUDIT(2004,17,6,"new"),"6:134:д","AUDIT a save's entries numbered in the order of their fields")
 do EQ^NKZTCHK((^NKZAUDIT(2004,17,4,"time")=^NKZAUDIT(2004,17,6,"time"))&(^NKZAUDIT(2004,17,4,"who")=^NKZAUDIT(2004,17,6,"who")),1,"AUDIT a save's entries share one time and writer")
 set long=$translate($justify("",400000)," ","ж")
 do EQ^NKZTCHK($$SAVE(2004,16,long,"","","",""),11111,"AUDIT a long text")
 do EQ^NKZTCHK($get(^NKZAUDIT(2004,16,1,"new")),long,"AUDIT a long text is recorded whole")
 do EQ^NKZTCHK($$SAVE(2004,16,"x","","","",""),11111,"AUDIT replacing a long text")
 do EQ^NKZTCHK($get(^NKZAUDIT(2004,16,2,"old")),long,"AUDIT a long old text is recorded whole")
 set before=$get(^NKZAUDIT(2004,15))
 tstart ()
 if $$SAVE(2004,15,"","","третє","","")
 trollback
 do EQ^NKZTCHK($get(^NAKAZY(2004,15,2))_"/"_$get(^NKZAUDIT(2004,15)),"друге/"_before,"AUDIT one transaction with the save")
 quit
 ;
ACTOR ; who wrote is NAKAZY_ACTOR when it is set
 kill ^NAKAZY,^NKZAUDIT
 if $$SAVE(2004,15,"","a","","","")
 do EQ^NKZTCHK(^NKZAUDIT(2004,15,1,"who"),$select($ztrnlnm("NAKAZY_ACTOR")'="":$ztrnlnm("NAKAZY_ACTOR"),$ztrnlnm("USER")'="":$ztrnlnm("USER"),$ztrnlnm("LOGNAME")'="":$ztrnlnm("LOGNAME"),1:"pid "_$job),"ACTOR who")
 quit
 ;
CARD ; CARD writes the five fields in one transaction and records each change
 new param,index
 kill ^NAKAZY,^NKZAUDIT
 set param="2004*007*нуль*один**три*чотири"
 do EQ^NKZTCHK($$CARD^NAKAZY(.param),1,"CARD answers 1")
 for index=0:1:4 do EQ^NKZTCHK($get(^NAKAZY(2004,7,index)),$piece("нуль*один**три*чотири","*",index+1),"CARD field "_index)
 do EQ^NKZTCHK($get(^NKZAUDIT(2004,7)),4,"CARD records the changed fields only")
 do EQ^NKZTCHK($$HELD(),"","CARD keeps no lock")
 do EQ^NKZTCHK($tlevel,0,"CARD no transaction open")
 set param="2004*7*нуль*один**три*чотири" do EQ^NKZTCHK($$CARD^NAKAZY(.param),1,"CARD the same again")
 do EQ^NKZTCHK($get(^NKZAUDIT(2004,7)),4,"CARD the same texts record nothing")
 quit
 ;
CARDBAD ; CARD refuses what ZAPYS refuses, names the rule and stores nothing
 new case,param,rule
 kill ^NAKAZY,^NKZAUDIT
 for case="2004*1*a*b*c*d;PIECES","2004*1*a*b*c*d*e*f;PIECES","*1*a*b*c*d*e;YEAR","2004*1a*a*b*c*d*e;NUMBER" do
 . set param=$piece(case,";",1),rule=$piece(case,";",2)
 . do EQ^NKZTCHK($$CARD^NAKAZY(.param),0,"CARD refuses "_rule)
 . do EQ^NKZTCHK($get(nkzreport)[("("_rule_")"),1,"CARD names "_rule)
 do EQ^NKZTCHK($data(^NAKAZY)+$data(^NKZAUDIT),0,"CARD refusals store nothing")
 do EQ^NKZTCHK($$HELD(),"","CARD refusals keep no lock")
 quit
 ;
DELETE ; DELETE removes an order and records each field it held, or refuses a missing one
 new param
 kill ^NAKAZY,^NKZAUDIT
 set param="2004*15*перше*друге*третє**" if $$CARD^NAKAZY(.param)
 set ^NAKAZY(2004,16,1)="інший"
 set param="2004*015" do EQ^NKZTCHK($$DELETE^NAKAZY(.param),1,"DELETE answers 1")
 do EQ^NKZTCHK($data(^NAKAZY(2004,15)),0,"DELETE the order is gone")
 do EQ^NKZTCHK($get(^NAKAZY(2004,16,1)),"інший","DELETE other orders stay")
 do EQ^NKZTCHK($get(^NKZAUDIT(2004,15)),8,"DELETE one entry per field held")
 do EQ^NKZTCHK(^NKZAUDIT(2004,15,4,"action")_"/"_^NKZAUDIT(2004,15,4,"field")_"/"_^NKZAUDIT(2004,15,4,"old")_"/"_^NKZAUDIT(2004,15,4,"new"),"delete/0/перше/","DELETE records the old text")
 do EQ^NKZTCHK($$DELETE^NAKAZY(.param),0,"DELETE a missing order")
 do EQ^NKZTCHK($get(nkzreport)["(NOORDER)",1,"DELETE names NOORDER")
 set ^NAKAZY("20*04",3,7)="стороннє"
 set param="20*04*3" do EQ^NKZTCHK($$DELETE^NAKAZY(.param),1,"DELETE a year with a star, no fields 0 to 4")
 do EQ^NKZTCHK($get(^NKZAUDIT("20*04",3,1,"action")),"delete","DELETE is recorded all the same")
 set param="2004*x" do EQ^NKZTCHK($$DELETE^NAKAZY(.param),0,"DELETE a bad number")
 do EQ^NKZTCHK($$HELD(),"","DELETE keeps no lock")
 quit
 ;
HISTORY ; HISTORY walks an order's changes newest first; HISTTEXT gives their texts
 new param,cursor,entry,walked
 kill ^NAKAZY,^NKZAUDIT
 if $$SAVE(2004,15,"","один","","","")
 if $$SAVE(2004,15,"","один","","три","")
 set param="2004*15" if $$DELETE^NAKAZY(.param)
 set cursor="2004*15*",entry=$$HISTORY^NAKAZY(.cursor)
 do EQ^NKZTCHK($piece(entry,"*",1),7,"HISTORY newest first")
 do EQ^NKZTCHK($piece(entry,"*",3,4),"delete*4","HISTORY the action and field")
 do EQ^NKZTCHK($piece(entry,"*",5,99),^NKZAUDIT(2004,15,7,"who"),"HISTORY who")
 do EQ^NKZTCHK(cursor,"2004*15*7","HISTORY moves its cursor")
 do EQ^NKZTCHK($piece($$HISTORY^NAKAZY(.cursor),"*",1,4),6_"*"_^NKZAUDIT(2004,15,6,"time")_"*delete*3","HISTORY next")
 set walked="" for  set entry=$$HISTORY^NAKAZY(.cursor) quit:entry=""  set walked=walked_$piece(entry,"*",1)_":"_$piece(entry,"*",3,4)_" "
 do EQ^NKZTCHK(walked,"5:delete*2 4:delete*1 3:delete*0 2:write*3 1:write*1 ","HISTORY to the oldest, then ends")
 set param="2004*15*2*new" do EQ^NKZTCHK($$HISTTEXT^NAKAZY(param),"три","HISTTEXT new")
 set param="2004*015*4*old" do EQ^NKZTCHK($$HISTTEXT^NAKAZY(param),"один","HISTTEXT old")
 set param="2004*15*3*who" do EQ^NKZTCHK($$HISTTEXT^NAKAZY(param),"","HISTTEXT only texts")
 set cursor="2004*16*" do EQ^NKZTCHK($$HISTORY^NAKAZY(.cursor),"","HISTORY of an order never written")
 set cursor="2004*1a*" do EQ^NKZTCHK($$HISTORY^NAKAZY(.cursor),"","HISTORY of a bad number")
 quit
 ;
WHOLE ; a save refused at any of its fields leaves the order exactly as it was, and ends:
 ; the write after the refused one is refused too (the window makes none)
 new refused,answers,param
 for refused=0:1:4 do
 . kill ^NAKAZY,^NKZAUDIT
 . do OLDCARDS
 . set answers=$$REFUSEDAT(2004,15,refused)
 . do EQ^NKZTCHK(answers,$extract(11111,1,refused)_0,"WHOLE refused at field "_refused)
 . do EQ^NKZTCHK($get(nkzreport)["(PIECES)",1,"WHOLE the refusal's report at field "_refused)
 . do EQ^NKZTCHK($$CARDOF(2004,15),$$OLD(15),"WHOLE refused at field "_refused_": the order as it was")
 . do EQ^NKZTCHK($$HELD(),"","WHOLE refused at field "_refused_": no lock")
 . quit:refused=4
 . set param="2004*15*"_(refused+1)_"*нове*" do EQ^NKZTCHK($$ZAPYS^NAKAZY(.param),0,"WHOLE the write after the refusal at field "_refused)
 . do EQ^NKZTCHK($$CARDOF(2004,15),$$OLD(15),"WHOLE the order as it was after the write after field "_refused)
 quit
 ;
GAPS ; a write of fields 1 to 4 that does not go on with this process's save is refused, the
 ; save ends and nothing of it is stored; the fields a save keeps do not read back before
 ; field 4. A case: its writes (index, or index:year:number, joined by ","), their answers,
 ; what it shows
 new case,k,write,answers,what
 for case="0,2;10;skips field 1","0,1,1;110;writes field 1 twice","0,1,2,3,0,4;111110;begins anew at field 0, then writes field 4","1;0;writes field 1 with no field 0","4;0;writes field 4 alone","0,1:2004:16;10;goes on with another order","0,1:2005:15;10;goes on with another year","0,1:2004 :15;10;writes the year otherwise","0,1:2004:15x;10;names its number with a letter after it","0,1,2,3;1111;never writes field 4" do
 . kill ^NAKAZY,^NKZAUDIT
 . do OLDCARDS
 . set answers="",what="GAPS a save that "_$piece(case,";",3)
 . for k=1:1:$length($piece(case,";"),",") set write=$piece($piece(case,";"),",",k) do
 . . set answers=answers_$$ZAPYSAT($select(write[":":$piece(write,":",2),1:2004),$select(write[":":$piece(write,":",3),1:15),+write,"нове "_write)
 . do EQ^NKZTCHK(answers,$piece(case,";",2),what)
 . do EQ^NKZTCHK($$CARDOF(2004,15)_"~"_$$CARDOF(2004,16),$$OLD(15)_"~"_$$OLD(16),what_": the orders as they were")
 . if $$SAVEEND^NAKAZY()
 . do EQ^NKZTCHK($$CARDOF(2004,15)_"~"_$$CARDOF(2004,16),$$OLD(15)_"~"_$$OLD(16),what_": the orders as they were after its end")
 . do EQ^NKZTCHK($data(^NAKAZY(2005)),0,what_": no other order made")
 . do EQ^NKZTCHK($$HELD(),"",what_": no lock after its end")
 quit
 ;
LATE ; a field 4 that comes after the save ended (the server ends it after 30 s with no request,
 ; or at another run: SAVEEND) is refused, never stored alone over fields it no longer has
 new index
 kill ^NAKAZY,^NKZAUDIT
 do OLDCARDS
 for index=0:1:3 do EQ^NKZTCHK($$ZAPYSAT(2004,15,index,"нове "_index),1,"LATE field "_index)
 do EQ^NKZTCHK($$SAVEEND^NAKAZY(),1,"LATE the save ends")
 do EQ^NKZTCHK($$HELD(),"","LATE the save's lock is gone")
 do EQ^NKZTCHK($$ZAPYSAT(2004,15,4,"нове 4"),0,"LATE field 4 refused")
 do EQ^NKZTCHK($get(nkzreport)["(NOSAVE)",1,"LATE names NOSAVE")
 do EQ^NKZTCHK($$CARDOF(2004,15),$$OLD(15),"LATE the order as it was")
 do EQ^NKZTCHK($$HELD(),"","LATE no lock")
 quit
 ;
LONE ; a write of field 0 alone begins a save like any other: it is taken (1), holds the order's
 ; lock and never reads back; with no field 4 after it, whatever ends the save, nothing is stored
 new end,param
 for end="SAVEEND;the save's end","CARD;a whole order written","ZAPYS;another save's field 0","REFUSED;a refused write" do
 . kill ^NAKAZY,^NKZAUDIT
 . do OLDCARDS
 . do EQ^NKZTCHK($$ZAPYSAT(2004,15,0,"нове"),1,"LONE field 0 taken, then "_$piece(end,";",2))
 . do EQ^NKZTCHK($$ZAPYSAT(2004,17,0,"новий наказ"),1,"LONE field 0 of a new order taken, then "_$piece(end,";",2))
 . do EQ^NKZTCHK($$HELD(),"^NAKAZY(2004,17) LEVEL=1","LONE the lock of the last field 0")
 . do EQ^NKZTCHK($$CARDOF(2004,15),$$OLD(15),"LONE field 0 does not read back")
 . if $piece(end,";")="SAVEEND" if $$SAVEEND^NAKAZY()
 . if $piece(end,";")="CARD" set param="2004*18*a*b*c*d*e" if $$CARD^NAKAZY(.param)
 . if $piece(end,";")="ZAPYS" if $$ZAPYSAT(2004,18,0,"інше")
 . if $piece(end,";")="REFUSED" if $$ZAPYSAT(2004,18,9,"інше")
 . do EQ^NKZTCHK($$CARDOF(2004,15)_"~"_$$CARDOF(2004,16),$$OLD(15)_"~"_$$OLD(16),"LONE nothing stored after "_$piece(end,";",2))
 . do EQ^NKZTCHK($data(^NAKAZY(2004,17))+$data(^NKZAUDIT(2004,17)),0,"LONE no new order after "_$piece(end,";",2))
 . do EQ^NKZTCHK($$HELD(),$select($piece(end,";")="ZAPYS":"^NAKAZY(2004,18) LEVEL=1",1:""),"LONE its lock gone after "_$piece(end,";",2))
 . if $$SAVEEND^NAKAZY()
 quit
 ;
SAVESIZE ; the record is weighed with the save's five fields together: a field 4 that makes it
 ; pass the longest string is refused, with fields 0 to 3 that each fit, and nothing is stored
 new part
 kill ^NAKAZY,^NKZAUDIT
 do OLDCARDS
 set part=$translate($justify("",125000)," ","ж")
 do EQ^NKZTCHK($$SAVE(2004,15,part,part,part,part,$extract(part,1,30000)),11110,"SAVESIZE field 4 refused")
 do EQ^NKZTCHK($get(nkzreport)["(TOOLONG)",1,"SAVESIZE names TOOLONG")
 do EQ^NKZTCHK($$CARDOF(2004,15),$$OLD(15),"SAVESIZE the order as it was")
 do EQ^NKZTCHK($$HELD(),"","SAVESIZE no lock")
 do EQ^NKZTCHK($$SAVE(2004,15,part,part,part,part,$extract(part,1,24000)),11111,"SAVESIZE a record just within the limit")
 do EQ^NKZTCHK($get(^NAKAZY(2004,15,4))=$extract(part,1,24000),1,"SAVESIZE stored whole")
 quit
 ;
YEARS ; a save trims the blanks about a year that the register does not hold so, and makes no
 ; year that looks like another; a year stored with blanks stays as it is, to read and write
 new param,cursor,years
 kill ^NAKAZY,^NKZAUDIT
 do EQ^NKZTCHK($$SAVE("2024 ",15,"а","б","","",""),11111,"YEARS a trailing blank")
 do EQ^NKZTCHK($get(^NAKAZY(2024,15,1))_"/"_$data(^NAKAZY("2024 ")),"б/0","YEARS stored under the year without it")
 do EQ^NKZTCHK($$SAVE(" 2024  ",16,"в","","","",""),11111,"YEARS blanks on both sides")
 do EQ^NKZTCHK($get(^NAKAZY(2024,16,0)),"в","YEARS stored under the year without them")
 set ^NAKAZY("2023 ",1,0)="старе"
 do EQ^NKZTCHK($$SAVE("2023 ",1,"нове","","","",""),11111,"YEARS a year stored with a blank")
 do EQ^NKZTCHK($get(^NAKAZY("2023 ",1,0))_"/"_$data(^NAKAZY(2023)),"нове/0","YEARS written as it is stored")
 do EQ^NKZTCHK($$SAVE("2024 ",15,"чуже","","","",""),0,"YEARS a card read under the year with a blank over an order it never showed")
 do EQ^NKZTCHK($get(nkzreport)["(YEARBLANK)",1,"YEARS names YEARBLANK")
 do EQ^NKZTCHK($get(^NAKAZY(2024,15,0)),"а","YEARS that order as it was")
 do EQ^NKZTCHK($$SAVE("   ",1,"x","","","",""),0,"YEARS a year of blanks alone")
 do EQ^NKZTCHK($get(nkzreport)["(YEAR)",1,"YEARS a year of blanks is empty")
 set param="2025 *3*a*b*c*d*e" do EQ^NKZTCHK($$CARD^NAKAZY(.param),1,"YEARS CARD trims too")
 do EQ^NKZTCHK($get(^NAKAZY(2025,3,4)),"e","YEARS CARD stored under the year without the blank")
 set cursor="",years="" for  set cursor=$$DATA^NAKAZY(cursor) quit:cursor=""  set years=years_"["_cursor_"]"
 do EQ^NKZTCHK(years,"[2024][2025][2023 ]","YEARS no year made that looks like another")
 do EQ^NKZTCHK($$TRIM^NAKAZY("  a b  ")_"/"_$$TRIM^NAKAZY("   ")_"/"_$$TRIM^NAKAZY(""),"a b//","YEARS TRIM")
 quit
 ;
OLDCARDS ; stores orders 2004/15 and 2004/16 whole, as OLD shows them
 new param
 set param="2004*15*старе 0*старе 1*старе 2*старе 3*старе 4" if $$CARD^NAKAZY(.param)
 set param="2004*16*інше 0*інше 1*інше 2*інше 3*інше 4" if $$CARD^NAKAZY(.param)
 quit
 ;
OLD(number) ; order 2004/number as OLDCARDS stores it, as CARDOF shows it
 quit:number=15 "старе 0|старе 1|старе 2|старе 3|старе 4#5"
 quit "інше 0|інше 1|інше 2|інше 3|інше 4#5"
 ;
SAVE(year,number,t0,t1,t2,t3,t4) ; a save's writes as the window makes them, field 1's text as
 ; text1 of each; their answers, a digit a write, up to the first that is not 1
 new index,answers,answer
 set answers=""
 for index=0:1:4 set answer=$$ZAPYSAT(year,number,index,$select(index=0:t0,index=1:t1,index=2:t2,index=3:t3,1:t4),t1),answers=answers_answer quit:answer'=1
 quit answers
 ;
ZAPYSAT(year,number,index,text,text1) ; the answer of one write of ZAPYS
 new param
 set param=year_"*"_number_"*"_index_"*"_text_"*"_$get(text1)
 quit $$ZAPYS^NAKAZY(.param)
 ;
REFUSEDAT(year,number,refused) ; a save of new texts whose write of field refused is refused
 ; (its text holds a "*"); the answers as SAVE gives them
 new index,answers,answer
 set answers=""
 for index=0:1:4 set answer=$$ZAPYSAT(year,number,index,"нове "_index_$select(index=refused:"*",1:"")),answers=answers_answer quit:answer'=1
 quit answers
 ;
CARDOF(year,number) ; the order's five fields joined by "|", then "#" and its count of changes
 new index,card
 set card=$get(^NAKAZY(year,number,0))
 for index=1:1:4 set card=card_"|"_$get(^NAKAZY(year,number,index))
 quit card_"#"_$get(^NKZAUDIT(year,number))
 ;
HELD() ; the locks this process holds, "name LEVEL=n" joined by ",", "" when none
 new held,k,out
 zshow "L":held
 set out="",k=0
 for  set k=$order(held("L",k)) quit:k=""  set out=out_$select(out="":"",1:",")_$extract(held("L",k),6,$length(held("L",k)))
 quit out
 ;
HOLD(year,number) ; test code run as another process: holds an order until told to let go
 lock +^NAKAZY(year,number)
 set ^NKZTCHK("hold")=1
 for  quit:^NKZTCHK("hold")=2  hang 0.05
 quit
 ;
UNTIL(condition) ; 1 once the M expression condition is true, 0 after 60 seconds
 new deadline,true
 set deadline=$zut+60000000,true=0
 for  xecute "set true="_condition quit:true  quit:$zut>deadline  hang 0.02
 quit true
 ;
MUPIP(arguments) ; runs mupip with arguments on the register; its exit status
 zsystem "$gtm_dist/mupip "_arguments_" >/dev/null 2>&1"
 quit $zsystem
