NAKAZY ; nakazy tests: a stand-in for the register routine whose writes answer what a case sets
 ; DATA and PIPP hand over to NKZREAL, the register's own NAKAZY compiled under that name, so
 ; years and listings are the real ones (a listing's runs may report what a case set); ZAPYS
 ; logs what it was sent (NKZTSTUB holds the log and the answers), stores the field as the real
 ; routine keeps it and answers what was set
 quit
 ;
DATA(cursor) ; the year after cursor, as the register's routine answers it
 quit $$DATA^NKZREAL(.cursor)
 ;
PIPP(cursor) ; the next order of a year, as the register's routine answers it; moves cursor on
 ; and leaves beside it the report a case set (^NKZTSTUB("listing")), as an error report
 new record
 set record=$$PIPP^NKZREAL(.cursor)
 set:$data(^NKZTSTUB("listing")) nkzreport=^NKZTSTUB("listing")
 quit record
 ;
ZAPYS(param) ; logs and stores "year*number*index*text*text1"; answers what was set for index
 ; (1 when nothing was set; "ERR" raises an error)
 new count,index,answer
 set count=$get(^NKZTSTUB("sent"))+1,^NKZTSTUB("sent")=count,^NKZTSTUB("sent",count)=param
 set index=$piece(param,"*",3)
 set ^NAKAZY($piece(param,"*",1),+$piece(param,"*",2),index)=$piece(param,"*",4)
 set answer=$get(^NKZTSTUB("answer",index),1)
 if answer="ERR" set answer=1/0
 quit answer
