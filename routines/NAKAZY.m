NAKAZY ; nakazy: the register of orders in ^NAKAZY(year,number,index)=text
 ; year: text subscript; number: numeric subscript; index: 0 to 4. Who changed what is kept
 ; beside it in ^NKZAUDIT(year,number,entry,part), entries numbered per order, newest last.
 ; A write that is refused answers 0 and leaves its report, which names the rule, in the
 ; local nkzreport (the link's runner hands it on as the run's error report). A save's
 ; fields wait in the local nkzsave until its last write stores them all (ZAPYS).
 quit
 ;
DATA(cursor) ; the year after cursor in the register's order; "" gives the first, the last gives ""
 quit $order(^NAKAZY(cursor))
 ;
PIPP(cursor) ; next order of a year: cursor is "year*" at the start, "year*number" after each call
 ; answers "year*number*text0*text1*text2*text3*text4" and moves cursor on; "" after the last.
 ; A record longer than the longest string (written by other means) comes with its texts cut
 new year,number,record,index,texts,room,length
 set year=$piece(cursor,"*",1,$length(cursor,"*")-1)
 set number=$piece(cursor,"*",$length(cursor,"*"))
 quit:year="" ""
 set number=$order(^NAKAZY(year,number))
 quit:number="" ""
 set length=0
 for index=0:1:4 set texts(index)=$get(^NAKAZY(year,number,index)),length=length+$zlength(texts(index))
 set room=$$LONGEST()-$zlength(year)-$zlength(number)-6
 if length>room do FIT(.texts,room)
 set record=year_"*"_number
 for index=0:1:4 set record=record_"*"_texts(index)
 set cursor=year_"*"_number
 quit record
 ;
ZAPYS(param) ; one field of a save: param is "year*number*index*text*text1"
 ; A save writes fields 0 to 4 in turn and is stored whole or not at all. The write of field
 ; 0 begins it and takes the order's lock; fields 0 to 3 wait in this process (nkzsave, which
 ; the link's runner keeps between runs: they read back only once stored); the write of
 ; field 4 stores the five in one transaction and ends the save. Answers 1 when the field is
 ; taken (field 4: once the five are committed), 0 when it is refused: the save then ends
 ; and nothing of it is stored. A write of fields 1 to 4 that does not go on with this
 ; process's open save (none open, another order, not its next field) is refused, so a field
 ; is never stored alone nor beside another save's fields; a save that never reaches field 4
 ; (a refusal, another run, a process or link that ends) stores nothing.
 new given,year,number,index,text,rule
 kill nkzreport
 quit:$length(param,"*")'=5 $$REFUSE("PIECES")
 set given=$piece(param,"*",1),number=$piece(param,"*",2)
 set index=$piece(param,"*",3),text=$piece(param,"*",4)
 ; The open save's next field, its year and number as field 0 gave them: weighed there already
 if $$NEXTFIELD(given,number,index) quit $select(index<4:$$STAGE(index,text),1:$$FINISH(text))
 set year=$$SAVEYEAR(given)
 set rule=$$ORDERRULE(year,number)
 if rule="",(index'?1N)!(index>4) set rule="INDEX"
 quit:rule'="" $$REFUSE(rule)
 set number=+number
 quit:index=0 $$BEGIN(given,$piece(param,"*",2),year,number,text)
 quit:'$$GOESON(given,number,index) $$REFUSE("NOSAVE")
 quit:index<4 $$STAGE(index,text)
 quit $$FINISH(text)
 ;
BEGIN(given,written,year,number,text) ; a save's field 0: ends this process's save left open,
 ; takes the order's lock and keeps text as the new save's first field; answers 1, or refuses.
 ; given and written: the year and number as the write named them, year and number as stored
 new rule
 do ENDSAVE
 ; The card was read under the year as given: an order under the trimmed year it never showed
 quit:year'=given&$data(^NAKAZY(year,number)) $$REFUSE("YEARBLANK")
 quit:'$$LOCK(year,number) $$REFUSE("LOCKED")
 set rule=$$WRITABLE()
 quit:rule'="" $$REFUSE(rule)
 set nkzsave("given")=given,nkzsave("year")=year,nkzsave("number")=number
 set nkzsave("written")=written
 set nkzsave("bytes")=$zlength(year)+$zlength(number)+6
 quit $$STAGE(0,text)
 ;
NEXTFIELD(given,number,index) ; 1 when a write of field index of the order given and number
 ; name, as they are written, is the next write of this process's open save
 quit:'$data(nkzsave("written")) 0
 quit (nkzsave("written")=number)&(nkzsave("next")=index)&(nkzsave("given")=given)
 ;
GOESON(given,number,index) ; 1 when a write of field index of the order given and number
 ; name is the next write of this process's open save
 quit:'$data(nkzsave) 0
 quit (nkzsave("given")=given)&(nkzsave("number")=number)&(nkzsave("next")=index)
 ;
STAGE(index,text) ; keeps text as field index of the open save; answers 1, or refuses when
 ; the order's record would pass the longest string already with the fields kept so far
 set nkzsave(index)=text,nkzsave("next")=index+1
 set nkzsave("bytes")=nkzsave("bytes")+$zlength(text)
 quit:nkzsave("bytes")>$$LONGEST() $$REFUSE("TOOLONG")
 quit 1
 ;
FINISH(text) ; a save's field 4: stores the fields kept and text as the order's five fields
 ; in one transaction and ends the save; answers 1 once committed, or refuses
 new year,number,texts,index,rule
 set year=nkzsave("year"),number=nkzsave("number")
 for index=0:1:3 set texts(index)=nkzsave(index)
 set texts(4)=text
 ; The lock is this save's since field 0: taken once more at once, released with the rest
 quit:'$$LOCK(year,number) $$REFUSE("LOCKED")
 set rule=$$WRITABLE()
 if rule="" set rule=$$PUTCARD(year,number,.texts)
 quit:rule'="" $$REFUSE(rule)
 ; The save's lock and the one taken above are the process's only ones on an order (field 0
 ; released every other): the two levels go, as ENDSAVE would let them go, without its look
 kill nkzsave
 lock -^NAKAZY(year,number),-^NAKAZY(year,number)
 quit 1
 ;
SAVEEND() ; ends a save left unfinished: its fields are dropped, unstored, and the locks of
 ; this process's save released; answers 1. The server runs it when a connection's next run
 ; is not the save's next write, or none came in time, so that an order is not kept locked
 ; for as long as its connection lives
 do ENDSAVE
 quit 1
 ;
CARD(param) ; stores a whole order at once: param is "year*number*text0*text1*text2*text3*text4"
 ; answers 1 once the five fields are committed in one transaction, 0 when it is refused.
 ; Ends this process's open save (ZAPYS), unstored
 new year,number,index,texts,rule
 kill nkzreport
 quit:$length(param,"*")'=7 $$REFUSE("PIECES")
 set year=$$SAVEYEAR($piece(param,"*",1)),number=$piece(param,"*",2)
 set rule=$$ORDERRULE(year,number)
 quit:rule'="" $$REFUSE(rule)
 set number=+number
 for index=0:1:4 set texts(index)=$piece(param,"*",index+3)
 do ENDSAVE
 quit:'$$LOCK(year,number) $$REFUSE("LOCKED")
 set rule=$$WRITABLE()
 if rule="" set rule=$$PUTCARD(year,number,.texts)
 quit:rule'="" $$REFUSE(rule)
 do ENDSAVE
 quit 1
 ;
PUTCARD(year,number,texts) ; stores texts(0) to texts(4) as the order's five fields in one
 ; transaction, the order locked by the caller; "" once committed, else the rule that refused
 ; it: the record and the transaction are weighed with the five fields together
 new index,bytes,length,rule,olds
 tstart ()
 set bytes=0,length=$zlength(year)+$zlength(number)+6
 for index=0:1:4 set olds(index)=$get(^NAKAZY(year,number,index)) do
 . set bytes=bytes+$$WRITTEN(olds(index),texts(index)),length=length+$zlength(texts(index))
 set rule=$select(length>$$LONGEST():"TOOLONG",1:$$ROOM(bytes))
 if rule="" set rule=$$UPDATED("STORECARD(year,number,.texts,.olds)")
 if rule="" set rule=$$COMMITTED()
 if rule'="",$tlevel trollback
 quit rule
 ;
DELETE(param) ; removes an order: param is "year*number" (the year may hold "*")
 ; answers 1 once it is gone and its removal recorded, 0 when it is refused
 new year,number,rule
 kill nkzreport
 set number=$piece(param,"*",$length(param,"*"))
 set year=$piece(param,"*",1,$length(param,"*")-1)
 set rule=$$ORDERRULE(year,number)
 quit:rule'="" $$REFUSE(rule)
 set number=+number
 do ENDSAVE
 quit:'$$LOCK(year,number) $$REFUSE("LOCKED")
 set rule=$$WRITABLE()
 quit:rule'="" $$REFUSE(rule)
 tstart ()
 set rule=$select($data(^NAKAZY(year,number)):"",1:"NOORDER")
 if rule="" set rule=$$UPDATED("REMOVE(year,number)")
 if rule="" set rule=$$COMMITTED()
 if rule'="",$tlevel trollback
 quit:rule'="" $$REFUSE(rule)
 do ENDSAVE
 quit 1
 ;
HISTORY(cursor) ; the changes of an order, newest first: cursor is "year*number*" at the start,
 ; "year*number*entry" after each call; answers "entry*time*action*field*who" and moves cursor
 ; on, "" after the oldest. time: microseconds since 1970 (UTC); action: write or delete
 new year,number,entry,pieces,answer
 set pieces=$length(cursor,"*")
 quit:pieces<3 ""
 set entry=$piece(cursor,"*",pieces),number=$piece(cursor,"*",pieces-1)
 set year=$piece(cursor,"*",1,pieces-2)
 quit:$$ORDERRULE(year,number)'="" ""
 quit:(entry'="")&(entry'?1.N) ""
 set number=+number
 set entry=$order(^NKZAUDIT(year,number,entry),-1)
 quit:entry="" ""
 set cursor=year_"*"_number_"*"_entry
 set answer=entry_"*"_$get(^NKZAUDIT(year,number,entry,"time"))
 set answer=answer_"*"_$get(^NKZAUDIT(year,number,entry,"action"))
 set answer=answer_"*"_$get(^NKZAUDIT(year,number,entry,"field"))
 quit answer_"*"_$get(^NKZAUDIT(year,number,entry,"who"))
 ;
HISTTEXT(param) ; a text of one change: param is "year*number*entry*part", part old or new
 new year,number,entry,part,pieces
 set pieces=$length(param,"*")
 quit:pieces<4 ""
 set part=$piece(param,"*",pieces),entry=$piece(param,"*",pieces-1)
 set number=$piece(param,"*",pieces-2),year=$piece(param,"*",1,pieces-3)
 quit:$$ORDERRULE(year,number)'="" ""
 quit:entry'?1.N ""
 quit:(part'="old")&(part'="new") ""
 quit $get(^NKZAUDIT(year,+number,entry,part))
 ;
ROLE() ; "standby" when the register is a replication standby, which takes no update (GT.M
 ; refuses it there: SCNDDBNOUPD), else "primary": a workstation writes to the primary. Tried
 ; with an update in a transaction that is rolled back, so nothing is ever written
 new $etrap,standby
 set standby=0,$etrap="if $zstatus[""SCNDDBNOUPD"" set standby=1,$ecode="""" trollback:$tlevel  quit"
 do TRYUPDATE
 quit $select(standby:"standby",1:"primary")
 ;
TRYUPDATE ; an update that never lands
 tstart ()
 set ^NKZROLE=1
 trollback
 quit
 ;
STORECARD(year,number,texts,olds) ; sets the five fields of texts inside the caller's
 ; transaction, olds(0) to olds(4) the texts they hold; its changes are recorded as made by one
 ; writer at one moment, as they are committed together, their entries numbered in one step
 ; in the order of their fields
 new index,time,who,entry,changed
 set changed=0
 for index=0:1:4 set ^NAKAZY(year,number,index)=texts(index) set:olds(index)'=texts(index) changed=changed+1
 quit:'changed
 set time=$zut,who=$$WHO()
 set entry=$increment(^NKZAUDIT(year,number),changed)-changed
 for index=0:1:4 if olds(index)'=texts(index) set entry=entry+1 do
 . do RECORD(year,number,entry,"write",index,olds(index),texts(index),time,who)
 quit
 ;
REMOVE(year,number) ; removes an order inside the caller's transaction, its removal recorded
 new index,recorded,time,who
 set recorded=0,time=$zut,who=$$WHO()
 for index=0:1:4 if $data(^NAKAZY(year,number,index))#10 do
 . do AUDIT(year,number,"delete",index,^NAKAZY(year,number,index),"",time,who)
 . set recorded=1
 if 'recorded do AUDIT(year,number,"delete","","","",time,who)
 kill ^NAKAZY(year,number)
 quit
 ;
UPDATED(entry) ; "" once entry (a DO argument, a label of this routine) made its updates in the
 ; caller's transaction, else the rule of GT.M's refusal (UPDATERULE): the refused update ends
 ; the frame that made it and the caller rolls the transaction back; any other error goes on to
 ; the caller's trap
 new $etrap,nkzrule
 set nkzrule="",$etrap="set nkzrule=$$UPDATERULE($zstatus) set:nkzrule'="""" $ecode="""" quit"
 do @entry
 quit nkzrule
 ;
COMMITTED() ; "" once the caller's transaction is committed, else the rule of GT.M's refusal
 ; (UPDATERULE; a journal too short for it refuses at the commit); any other error goes on
 new $etrap,nkzrule
 set nkzrule="",$etrap="set nkzrule=$$UPDATERULE($zstatus) set:nkzrule'="""" $ecode="""" quit"
 do COMMIT
 quit nkzrule
 ;
COMMIT ; commits the caller's transaction, in a frame of its own for COMMITTED's trap to end
 tcommit
 quit
 ;
UPDATERULE(status) ; the rule of an update GT.M refused with status, "" for any other error:
 ; STANDBY on a replication standby, which only its update process writes (SCNDDBNOUPD);
 ; TOOLONG for a transaction too big for the register's buffers or journal (TRANS2BIG,
 ; JNLTRANS2BIG), which a register made before it had room for the longest write may meet
 quit:status["SCNDDBNOUPD" "STANDBY"
 quit:status["TRANS2BIG" "TOOLONG"
 quit ""
 ;
AUDIT(year,number,action,field,old,new,time,who) ; records one change of an order as its next
 ; entry: time and who are the transaction's (microseconds since 1970, WHO)
 do RECORD(year,number,$increment(^NKZAUDIT(year,number)),action,field,old,new,time,who)
 quit
 ;
RECORD(year,number,entry,action,field,old,new,time,who) ; sets the change entry of an order
 ; records, each part a node
 set ^NKZAUDIT(year,number,entry,"time")=time
 set ^NKZAUDIT(year,number,entry,"who")=who
 set ^NKZAUDIT(year,number,entry,"action")=action
 set ^NKZAUDIT(year,number,entry,"field")=field
 set ^NKZAUDIT(year,number,entry,"old")=old
 set ^NKZAUDIT(year,number,entry,"new")=new
 quit
 ;
WHO() ; who writes: NAKAZY_ACTOR as the program set it, else the account as GT.M sees it
 new who
 set who=$ztrnlnm("NAKAZY_ACTOR")
 if who="" set who=$ztrnlnm("USER")
 if who="" set who=$ztrnlnm("LOGNAME")
 if who="" set who="pid "_$job
 quit who
 ;
ORDERRULE(year,number) ; "" when year and number name an order the register can hold, else the rule
 quit:year="" "YEAR"
 quit:$zlength(year)>$$YEARMAX() "YEARLONG"
 quit:'$$ISNUMBER(number) "NUMBER"
 quit ""
 ;
SAVEYEAR(year) ; the year a save writes for year as it came: year itself when it has no blank
 ; at either end or the register holds it so already, else year without those blanks, so that
 ; a blank typed by mistake never makes a year of its own that looks like another
 new trimmed
 set trimmed=$$TRIM(year)
 quit:trimmed=year year
 quit:$zlength(year)>$$YEARMAX() trimmed
 quit:$data(^NAKAZY(year)) year
 quit trimmed
 ;
TRIM(text) ; text without the blanks at its start and end
 new first,last
 set first=1,last=$length(text)
 for  quit:first>last  quit:$extract(text,first)'=" "  set first=first+1
 for  quit:last<first  quit:$extract(text,last)'=" "  set last=last-1
 quit $extract(text,first,last)
 ;
ISNUMBER(text) ; 1 when text is digits only and names one number exactly (at most 18 digits)
 new digits
 quit:text'?1.N 0
 set digits=text
 for  quit:$length(digits)=1  quit:$extract(digits)'="0"  set digits=$extract(digits,2,$length(digits))
 quit $length(digits)<19
 ;
YEARMAX() ; the longest year in bytes: GT.M's limit for a subscript of a lock name
 quit 255
 ;
LONGEST() ; the longest M string in bytes: no order's record may be longer
 quit 1048576
 ;
WRITTEN(old,text) ; the bytes a write of text over a field holding old stores, with the old
 ; and the new text again in its audit entry when it changes the field
 quit $zlength(text)+$select(old=text:0,1:$zlength(old)+$zlength(text))
 ;
ROOM(bytes) ; "" when one transaction that stores bytes bytes fits the register's global buffers,
 ; else "TOOLONG": GT.M lets a transaction touch about half of them in blocks, and a block
 ; holds somewhat less than its size of a long text (each of its pieces carries its key)
 new region,blocks
 quit:bytes<65536 ""
 set region=$view("REGION","^NAKAZY")
 set blocks=bytes\($$^%PEEKBYNAME("sgmnt_data.blk_size",region)-320)+16
 quit $select(2*blocks>$$^%PEEKBYNAME("sgmnt_data.n_bts",region):"TOOLONG",1:"")
 ;
FIT(texts,room) ; cuts texts(0) to texts(4) so that together they take at most room bytes:
 ; texts shorter than an equal share stay whole, the longer ones share what is left
 new index,left,share,cut,found
 set left=5,found=1
 for index=0:1:4 set cut(index)=1
 for  quit:'found  quit:'left  do
 . set found=0,share=room\left
 . for index=0:1:4 if cut(index),$zlength(texts(index))'>share do
 . . set cut(index)=0,found=1,left=left-1,room=room-$zlength(texts(index))
 quit:'left
 set share=room\left
 for index=0:1:4 if cut(index) set texts(index)=$$CUT(texts(index),share)
 quit
 ;
CUT(text,bytes) ; the longest start of text that takes at most bytes bytes, whole characters only
 new at,byte
 quit:$zlength(text)'>bytes text
 set at=bytes+1
 for  quit:at<2  set byte=$zascii(text,at) quit:byte<128  quit:byte>191  set at=at-1
 quit $zextract(text,1,at-1)
 ;
WRITABLE() ; "" when the register can take a write now, else the rule that refuses it: a
 ; journal that GT.M switched off (enabled but not on) or a region frozen for maintenance
 ; (read by $VIEW, which peeks at no memory and so sets no signal handlers, as $ZPEEK does)
 new regions,region,k,rule
 set regions=$view("REGION","^NAKAZY"),region=$view("REGION","^NKZAUDIT"),rule=""
 ; one region (as the register is made) is read once
 set:region'=regions regions=regions_","_region
 for k=1:1:$length(regions,",") set region=$piece(regions,",",k) do  quit:rule'=""
 . if $view("JNLACTIVE",region)=1 set rule="JOURNAL" quit
 . if $view("FREEZE",region) set rule="FROZEN"
 quit rule
 ;
LOCK(year,number) ; takes the order's lock once more, waiting at most 2 seconds; 1 when had
 ; (tried at once first: a wait starts one of GT.M's timers, which blocks and unblocks signals
 ; at each start and end, and an order is seldom being saved elsewhere)
 lock +^NAKAZY(year,number):0
 quit:$test 1
 lock +^NAKAZY(year,number):2
 quit $test
 ;
ENDSAVE ; ends this process's save: drops the fields it kept, unstored, and releases every
 ; lock the process holds on an order
 new held,k,name,level,count
 kill nkzsave
 zshow "L":held
 set k=""
 for  set k=$order(held("L",k)) quit:k=""  do
 . set name=held("L",k)
 . quit:$extract(name,1,13)'="LOCK ^NAKAZY("
 . set level=+$piece(name," LEVEL=",$length(name," LEVEL="))
 . set name=$extract($piece(name," LEVEL=",1,$length(name," LEVEL=")-1),6,$length(name))
 . for count=1:1:level lock -@name
 quit
 ;
REFUSE(rule) ; ends the save and answers 0, leaving the report of rule in nkzreport; the server
 ; of a pair also refuses a write with it, before anything is written (CUTOFF, REJOIN), as a
 ; server that stops does (STOPPING)
 do ENDSAVE
 set nkzreport="Запис відхилено ("_rule_"): "_$$RULETEXT(rule)
 quit 0
 ;
RULETEXT(rule) ; the report of rule: the one table of the refusals of a write
 quit:rule="PIECES" "параметр запису не з потрібного числа частин, розділених «*» (текст із «*» не записується)."
 quit:rule="YEAR" "рік порожній."
 quit:rule="YEARLONG" "рік довший за 255 байтів UTF-8: такого ключа реєстр не вміщує."
 quit:rule="NUMBER" "номер не з самих цифр або має понад 18 значущих цифр: реєстр не зберіг би його точно."
 quit:rule="INDEX" "номер поля не від 0 до 4."
 quit:rule="TOOLONG" "з цим текстом запис наказу став би довшим за найдовший рядок M (1 МіБ) або не вмістився б у реєстр за один раз разом з історією (реєстр, створений раніше, отримає для нього місце за першого запуску програми, коли ним ніхто не користуватиметься)."
 quit:rule="LOCKED" "цей наказ саме записують в іншому місці; спробуйте ще раз."
 quit:rule="JOURNAL" "журнал реєстру вимкнено (GT.M не зміг у нього писати), тож запис не пережив би збою; перезапустіть програму або зверніться до адміністратора."
 quit:rule="FROZEN" "реєстр тримають для обслуговування (заморожено); спробуйте пізніше."
 quit:rule="NOORDER" "такого наказу в реєстрі немає."
 quit:rule="NOSAVE" "поля 1–4 записують лише одне за одним слідом за полем 0 того самого збереження, а це збереження перервано (інший запит між полями, задовга перерва, обрив зв'язку, відмова) або не почате: жодного поля не записано; збережіть наказ ще раз."
 quit:rule="YEARBLANK" "рік має пробіли на початку чи в кінці; такого року в реєстрі немає, а наказ з цим номером у році без пробілів є, і картка його не показувала: виправте рік і відкрийте наказ ще раз."
 quit:rule="STANDBY" "це резервний реєстр: він лише для читання, доки його не зроблять основним (nakazy-cli promote); пишіть в основний."
 quit:rule="CUTOFF" "основний реєстр пари зараз не чує резервного (суворий режим пари): запис не приймається, щоб жоден підтверджений не загубився і щоб дві машини не приймали записів водночас; спробуйте за кілька секунд, а якщо не вдасться - зверніться до адміністратора."
 quit:rule="STOPPING" "сервер реєстру зупиняється (перезапуск, оновлення чи перемикання пари): цей запис не почато, нічого не записано; збережіть наказ ще раз за кілька секунд."
 quit:rule="REJOIN" "основним реєстром пари тепер стала друга машина: ця більше не приймає записів, пишіть в основний. Адміністраторові: зупиніть тут nakazy-server і виконайте nakazy-cli rejoin."
 quit ""
