NKZTFUZZ ; nakazy: hostile calls of the register routine NAKAZY through the link's runner, generated
 ; from a seed: run on a throw-away register, mumps -run ^NKZTFUZZ. Every call must end without
 ; an error; a write, a whole order or a delete answers 1 or 0 as a model of the register's rules
 ; says, a 0 with a report that names the rule; the register and its record of changes stay
 ; equal to the model kept in ^NKZTFZM (its changes counted in ^NKZTFZA, the fields of a save
 ; under way in ^NKZTFZV, stored only at its field 4); no save's lock outlives the save, nor
 ; another run; listings and histories of any cursor answer in their own form. Prints FAIL lines (with the seed and the call to
 ; replay) and "NKZTFUZZ: N passed, M failed".
 ; The environment chooses the run: NAKAZY_MFUZZ_SEED (1), NAKAZY_MFUZZ_RUNS (1000) or
 ; NAKAZY_MFUZZ_SECONDS (a time instead of a count).
 new seed,runs,seconds,until,call
 set seed=+$ztrnlnm("NAKAZY_MFUZZ_SEED") set:seed<1 seed=1
 set runs=+$ztrnlnm("NAKAZY_MFUZZ_RUNS") set:runs<1 runs=1000
 set seconds=+$ztrnlnm("NAKAZY_MFUZZ_SECONDS"),until=$select(seconds>0:$zut+(seconds*1000000),1:0)
 do START^NKZTCHK
 kill ^NKZTFZM,^NKZTFZA,^NKZTFZS,^NKZTFZV
 set ^NKZTFZS=seed,^NKZTFZS("seed")=seed
 for call=1:1 quit:$select(until:$zut>until,1:call>runs)  do ONE(call)
 write "seed ",seed,": ",call-1," calls, ",^NKZTCHK("accepted")+0," accepted, ",^NKZTCHK("refused")+0," refused, ",^NKZTCHK("saved")+0," saves stored whole",!
 kill ^NKZTFZM,^NKZTFZA,^NKZTFZS,^NKZTFZV
 do END^NKZTCHK("NKZTFUZZ")
 quit
 ;
ONE(call) ; one generated call, then the checks of what it left
 new kind,param,value,p0out,error,rule,what
 ; while a save is under way, most often one of its writes
 set kind=$select($data(^NKZTFZV)&$$RANDOM(8):"ZAPYS",1:$$PICK("ZAPYS,ZAPYS,ZAPYS,ZAPYS,CARD,CARD,DELETE,PIPP,DATA,HISTORY,HISTTEXT"))
 set param=$$PARAM(kind)
 set what="seed "_^NKZTFZS("seed")_" call "_call_" "_kind_" "_$$SHOWN(param)
 do RUN("$$"_kind_"^NAKAZY("_$select(kind="HISTTEXT":"",1:".")_"P0)",param,.value,.p0out,.error)
 ; any run but a save's write ends the save under way, its fields unstored
 kill:kind'="ZAPYS" ^NKZTFZV
 if "ZAPYS,CARD,DELETE"[kind do WRITTEN(kind,param,value,error,what) quit
 do EQ^NKZTCHK($$HELD(),"",what_": no save's lock outlives another run")
 ; a year, or a listing's cursor, longer than any the register holds may stop the call with
 ; GT.M's report (a cursor PIPP left is always a number the register holds)
 if $$HOLDABLE(kind,param) do EQ^NKZTCHK(error,"",what_": no error")
 if kind="PIPP" do PIPPED(param,value,p0out,what)
 if kind="HISTORY",value'="" do EQ^NKZTCHK(value?1.N1"*"1.N1"*"1(1"write",1"delete")1"*".1N1"*".E,1,what_": HISTORY answers in its form")
 do SAME(what)
 quit
 ;
RUN(code,p0in,value,p0out,error) ; RUN^NKZLINK as the program calls it: it clears every local
 ; but its own, so this frame hides the caller's from it; a save's fields go on from run to run
 new (code,p0in,value,p0out,error,nkzsave)
 do RUN^NKZLINK(code,p0in,.value,.p0out,.error)
 quit
 ;
WRITTEN(kind,param,value,error,what) ; a write's answer against the model's rule, then the model
 new rule
 set rule=$$RULE(kind,param)
 do EQ^NKZTCHK(value,rule="",what_": answer")
 if rule'="" do
 . kill ^NKZTFZV
 . set ^NKZTCHK("refused")=$get(^NKZTCHK("refused"))+1
 . do EQ^NKZTCHK(error[("Запис відхилено ("_rule_"): "),1,what_": the report names "_rule)
 . do EQ^NKZTCHK($$HELD(),"",what_": a refusal keeps no lock")
 if rule="" do
 . set ^NKZTCHK("accepted")=$get(^NKZTCHK("accepted"))+1
 . do EQ^NKZTCHK(error,"",what_": no report")
 . do APPLY(kind,param)
 . if kind'="ZAPYS"!($piece(param,"*",3)=4) do EQ^NKZTCHK($$HELD(),"",what_": the save keeps no lock")
 do SAME(what)
 quit
 ;
RULE(kind,param) ; the rule that refuses param as the register's rules say, "" when taken
 new given,year,number,pieces,index,text
 set pieces=$length(param,"*")
 if kind="ZAPYS" quit:pieces'=5 "PIECES"
 if kind="CARD" quit:pieces'=7 "PIECES"
 set given=$select(kind="DELETE":$piece(param,"*",1,pieces-1),1:$piece(param,"*",1))
 set year=$select(kind="DELETE":given,1:$$SAVEYEAR(given))
 set number=$select(kind="DELETE":$piece(param,"*",pieces),1:$piece(param,"*",2))
 quit:year="" "YEAR"
 quit:$zlength(year)>255 "YEARLONG"
 quit:number'?1.N "NUMBER"
 quit:$length(+number)>18 "NUMBER"
 if kind="DELETE" quit $select($data(^NKZTFZM(year,+number)):"",1:"NOORDER")
 quit:kind="CARD" ""
 set index=$piece(param,"*",3),text=$piece(param,"*",4)
 quit:(index'?1N)!(index>4) "INDEX"
 ; field 0 begins a save; fields 1 to 4 go on with the one under way, or are refused
 if index=0 quit:year'=given&$data(^NKZTFZM(year,+number)) "YEARBLANK"
 if index=0 quit $select($zlength(year)+$zlength(+number)+6+$zlength(text)>1048576:"TOOLONG",1:"")
 quit:'$data(^NKZTFZV) "NOSAVE"
 quit:(^NKZTFZV("given")'=given)!(^NKZTFZV("number")'=+number)!(^NKZTFZV("next")'=index) "NOSAVE"
 quit $select(^NKZTFZV("bytes")+$zlength(text)>1048576:"TOOLONG",1:"")
 ;
SAVEYEAR(year) ; the year a save writes, as the register's rules say: without the blanks about
 ; it, unless the model holds it so (or it is too long for a key either way)
 new trimmed
 set trimmed=year
 for  quit:$extract(trimmed)'=" "  set trimmed=$extract(trimmed,2,$length(trimmed))
 for  quit:$extract(trimmed,$length(trimmed))'=" "  set trimmed=$extract(trimmed,1,$length(trimmed)-1)
 quit:trimmed=year year
 quit:$zlength(year)>255 trimmed
 quit:$data(^NKZTFZM(year)) year
 quit trimmed
 ;
APPLY(kind,param) ; a write the register took, made in the model, with the changes it records
 new year,number,index,pieces
 set pieces=$length(param,"*")
 if kind="ZAPYS" do SAVED(param) quit
 if kind="CARD" do  quit
 . set year=$$SAVEYEAR($piece(param,"*",1))
 . for index=0:1:4 do CHANGE(year,+$piece(param,"*",2),index,$piece(param,"*",index+3))
 set year=$piece(param,"*",1,pieces-1),number=+$piece(param,"*",pieces)
 set pieces=$$FIELDS(year,number)
 set ^NKZTFZA(year,number)=$get(^NKZTFZA(year,number))+$select(pieces:pieces,1:1)
 kill ^NKZTFZM(year,number)
 quit
 ;
SAVED(param) ; a save's write taken: fields 0 to 3 kept in ^NKZTFZV, field 4 stores the five
 new given,number,index,text
 set given=$piece(param,"*",1),number=$piece(param,"*",2)
 set index=$piece(param,"*",3),text=$piece(param,"*",4)
 if index=0 do
 . kill ^NKZTFZV
 . set ^NKZTFZV("given")=given,^NKZTFZV("year")=$$SAVEYEAR(given)
 . set ^NKZTFZV("number")=+number,^NKZTFZV("written")=number
 . set ^NKZTFZV("bytes")=$zlength(^NKZTFZV("year"))+$zlength(+number)+6
 if index<4 set ^NKZTFZV(index)=text,^NKZTFZV("next")=index+1,^NKZTFZV("bytes")=^NKZTFZV("bytes")+$zlength(text) quit
 set ^NKZTFZV(4)=text,^NKZTCHK("saved")=$get(^NKZTCHK("saved"))+1
 for index=0:1:4 do CHANGE(^NKZTFZV("year"),^NKZTFZV("number"),index,^NKZTFZV(index))
 kill ^NKZTFZV
 quit
 ;
FIELDS(year,number) ; how many of the fields 0 to 4 the model's order holds
 new index,count
 set count=0
 for index=0:1:4 set count=count+($data(^NKZTFZM(year,number,index))#10)
 quit count
 ;
CHANGE(year,number,index,text) ; one field stored in the model; a change of its text is recorded
 if $get(^NKZTFZM(year,number,index))'=text set ^NKZTFZA(year,number)=$get(^NKZTFZA(year,number))+1
 set ^NKZTFZM(year,number,index)=text
 quit
 ;
SAME(what) ; the register equals the model, and so do the counts of recorded changes
 new node
 do EQ^NKZTCHK($$DIFFER("^NAKAZY","^NKZTFZM"),"",what_": the register equals the model")
 set node="^NKZAUDIT"
 for  set node=$query(@node) quit:node=""  if $qlength(node)=2 do
 . do EQ^NKZTCHK(@node,$get(^NKZTFZA($qsubscript(node,1),$qsubscript(node,2))),what_": changes recorded of "_$$SHOWN(node))
 set node="^NKZTFZA"
 for  set node=$query(@node) quit:node=""  do
 . do EQ^NKZTCHK($get(^NKZAUDIT($qsubscript(node,1),$qsubscript(node,2))),@node,what_": changes recorded of "_$$SHOWN(node))
 quit
 ;
DIFFER(one,other) ; "" when the globals named one and other hold the same nodes and values,
 ; else the first node where they differ
 new at,atOther
 set at=one,atOther=other
 for  set at=$query(@at),atOther=$query(@atOther) quit:$$TAIL(at)'=$$TAIL(atOther)  quit:at=""  quit:@at'=@atOther
 quit $select(at=""&(atOther=""):"",1:$$SHOWN(at)_" / "_$$SHOWN(atOther))
 ;
HOLDABLE(kind,param) ; 1 when the call's year (and a listing's cursor) fit a key of the register
 new pieces
 set pieces=$length(param,"*")
 quit:$zlength($piece(param,"*",1,pieces-(kind="PIPP")))>255 0
 quit:kind="PIPP" $zlength($piece(param,"*",pieces))'>255
 quit 1
 ;
TAIL(node) ; the subscripts of a node as $query names it, without the global's name
 quit $extract(node,$find(node,"(")-1,$length(node))
 ;
PIPPED(param,value,p0out,what) ; PIPP answered the next order of its year as the model holds it
 new year,number,index,record
 set year=$piece(param,"*",1,$length(param,"*")-1),number=$piece(param,"*",$length(param,"*"))
 quit:year=""
 quit:number'=""&(number'?1.N)
 quit:$zlength(year)>255
 set number=$select(number="":$order(^NKZTFZM(year,"")),1:$order(^NKZTFZM(year,number)))
 set record=$select(number="":"",1:year_"*"_number)
 if number'="" for index=0:1:4 set record=record_"*"_$get(^NKZTFZM(year,number,index))
 do EQ^NKZTCHK(value,record,what_": PIPP answers the model's next record")
 quit
 ;
HELD() ; the order locks this process holds, "" when none
 new held,k,names
 zshow "L":held
 set k="",names=""
 for  set k=$order(held("L",k)) quit:k=""  if held("L",k)["^NAKAZY(" set names=names_held("L",k)_" "
 quit names
 ;
PARAM(kind) ; a parameter for kind: pieces from a pool of hostile and plain texts, most often
 ; in the number the label takes; a write, while a save is under way, most often its next one
 new pieces,k,param,piece
 if kind="ZAPYS",$data(^NKZTFZV),$$RANDOM(8) quit ^NKZTFZV("given")_"*"_^NKZTFZV("written")_"*"_^NKZTFZV("next")_"*"_$$TEXT()_"*"_$$TEXT()
 set pieces=$select(kind="ZAPYS":5,kind="CARD":7,kind="DELETE":2,kind="HISTORY":3,kind="HISTTEXT":4,kind="PIPP":2,1:1)
 if $$RANDOM(8)=0 set pieces=$$RANDOM(9)
 set param=""
 ; the parameter stays a string: a long piece that would pass the longest is left out
 for k=1:1:pieces set piece=$$PIECE(kind,k) set:$zlength(param)+$zlength(piece)>1000000 piece="" set param=param_$select(k>1:"*",1:"")_piece
 quit param
 ;
PIECE(kind,k) ; one piece: a year, a number, a field index or a text as its place in kind wants
 quit:$$RANDOM(10)=0 $$TEXT()
 if k=1 quit $$PICK("2024|2024|2024 | 2024|рік|a""b|20,24|$ZSYSTEM(""id"")|_|"_$char(9)_"|"_$translate($justify("",255)," ","y")_"|"_$translate($justify("",256)," ","y")_"|","|")
 if k=2,kind'="HISTORY" quit $$PICK("7,7,007,15,0,,1234567890123456789,123456789012345678,-1,1.5,1E3, 7,١٢")
 if k=2 quit $$PICK("7,15,0,x")
 if k=3,kind="ZAPYS" quit $$PICK("0,0,0,0,1,2,3,4,4,5,,a,01")
 if k=3,kind="HISTORY" quit $$PICK(",1,2,x")
 if k=3,kind="HISTTEXT" quit $$PICK("1,2,,x")
 if k=4,kind="HISTTEXT" quit $$PICK("old,new,x")
 quit $$TEXT()
 ;
TEXT() ; a text: empty, short and hostile, or now and then long
 new text,k
 set text=""
 if $$RANDOM(200)=0 quit $translate($justify("",$$RANDOM(200000)+1)," ","ж")
 for k=1:1:$$RANDOM(6) set text=text_$$PICK("наказ| |""|,|_|$ZSYSTEM(""id"")|"_$char(13,10)_"|"_$char(0)_"|"_$char(27)_"|ї|٣|x|""""|)|(","|")
 quit text
 ;
SHOWN(text) ; text as it may be written in a FAIL line: $zwrite form, cut after 120 characters
 quit $zwrite($extract(text,1,120))_$select($length(text)>120:"...",1:"")
 ;
PICK(list,delimiter) ; one piece of list (separated by delimiter, "," when not given), at random
 set delimiter=$get(delimiter,",")
 quit $piece(list,delimiter,$$RANDOM($length(list,delimiter))+1)
 ;
RANDOM(below) ; a number from 0 to below-1 from the run's generator (seeded, so a run replays)
 set ^NKZTFZS=(^NKZTFZS*1103515245+12345)#2147483648
 quit:below<1 0
 quit ^NKZTFZS\65536#below
