NKZBENCH ; nakazy: helpers of the benchmarks, on a register of their own
 quit
 ;
FILL(year,count) ; stores orders 1 to count of year, five Cyrillic texts of 20 to 100 characters each; answers count
 new number,index,words,seed
 kill ^NAKAZY(year)
 do WORDS(.words)
 set seed=count
 for number=1:1:count for index=0:1:4 set ^NAKAZY(year,number,index)=$$TEXT(.words,.seed)
 quit count
 ;
TEXT(words,seed) ; a text of 20 to 100 characters: words of the office drawn by seed, which moves on
 new length,text
 set length=20+($$NEXT(.seed)#81),text=words($$NEXT(.seed)#words+1)
 for  quit:$length(text)'<length  set text=text_" "_words($$NEXT(.seed)#words+1)
 quit $extract(text,1,length)
 ;
NEXT(seed) ; the next number of a linear congruential sequence kept in seed
 set seed=(seed*69069+1)#4294967296
 quit seed\65536
 ;
WORDS(words) ; puts the words of WORDLIST into words(1) to words(words)
 new line,k
 set words=0
 for line=1:1 quit:$text(WORDLIST+line)=""  for k=3:1:$length($text(WORDLIST+line)," ") set words=words+1,words(words)=$piece($text(WORDLIST+line)," ",k)
 quit
 ;
WALK ; runs PIPP over the orders of the year on the command line, as the order list does, and prints nothing but the count
 new P0,count
 set P0=$zcmdline_"*",count=0
 for  quit:$$PIPP^NAKAZY(.P0)=""  set count=count+1
 write count,!
 quit
 ;
PRINT ; prints the orders of the year on the command line as nakazy-cli orders does: the number and five texts, tab-separated, escaped
 new P0,record,line,k
 set P0=$zcmdline_"*"
 for  set record=$$PIPP^NAKAZY(.P0) quit:record=""  do
 . set line=$$ESCAPE($piece(record,"*",2))
 . for k=3:1:7 set line=line_$char(9)_$$ESCAPE($piece(record,"*",k))
 . write line,!
 quit
 ;
PRINTFAST ; prints what PRINT prints, as a tuned M program would: byte functions, each record's texts escaped only when one needs it, the lines gathered into writes of about 64 KiB
 new P0,record,line,out,k,special
 set P0=$zcmdline_"*",out="",special="\"_$zchar(9,13,10)
 use $principal:(nowrap)
 for  set record=$$PIPP^NAKAZY(.P0) quit:record=""  do  if $zlength(out)>65535 write out set out="",$x=0
 . if $zlength(record,"*")=7,$ztranslate(record,special,"")=record set out=out_$ztranslate($zpiece(record,"*",2,7),"*",$zchar(9))_$zchar(10) quit
 . set line=$$ESCAPE($zpiece(record,"*",2))
 . for k=3:1:7 set line=line_$zchar(9)_$$ESCAPE($zpiece(record,"*",k))
 . set out=out_line_$zchar(10)
 write out set $x=0
 quit
 ;
SHOW ; prints the fields of the order named on the command line (year and number, a blank between) as nakazy-cli show does: its existence test, then fields 0 to 4, one a line
 new year,number,index,exists
 set year=$piece($zcmdline," ",1),number=$piece($zcmdline," ",2)
 set exists=$data(^NAKAZY(year,number))
 for index=0:1:4 write $$ESCAPE($get(^NAKAZY(year,number,index))),!
 quit
 ;
ESCAPE(text) ; text with backslash, tab, CR and LF written as \\, \t, \r and \n
 new out,k,c
 quit:$translate(text,"\"_$char(9,13,10),"")=text text
 set out=""
 for k=1:1:$length(text) set c=$extract(text,k),out=out_$select(c="\":"\\",c=$char(9):"\t",c=$char(13):"\r",c=$char(10):"\n",1:c)
 quit out
 ;
LOOP(year) ; runs PIPP over the orders of year in M alone; answers how many it gave
 new P0,count
 set P0=year_"*",count=0
 for  quit:$$PIPP^NAKAZY(.P0)=""  set count=count+1
 quit count
 ;
CARDS(year,count,from,fresh) ; card loads in M alone ($D of the order, then its five fields): count numbers of year drawn without repeats, from the from-th on, when fresh is 1, else the middle number count times; answers the characters read
 new orders,k,number,index,characters
 set orders=$order(^NAKAZY(year,""),-1),characters=0
 ; 611953 shares no factor with a year of 10 to the n orders: k*611953 runs through them all
 for k=from:1:from+count-1 set number=$select(fresh:k*611953#orders+1,1:orders\2) if $data(^NAKAZY(year,number)) for index=0:1:4 set characters=characters+$length($get(^NAKAZY(year,number,index)))
 quit characters
 ;
ROUNDS(year,card,own,count) ; count rounds of one clerk's work in M alone, as the workstations' benchmark makes them: year listed by PIPP, the card of order card read ($D, then its five fields), order own saved, its five fields in one transaction; answers the orders the last round listed
 new round,P0,listed,index,read,texts
 for index=0:1:4 set texts(index)=$piece("Наказ Виконавець Відділ Контроль Стан"," ",index+1)
 for round=1:1:count do
 . set P0=year_"*",listed=0
 . for  quit:$$PIPP^NAKAZY(.P0)=""  set listed=listed+1
 . if $data(^NAKAZY(year,card)) for index=0:1:4 set read=$get(^NAKAZY(year,card,index))
 . tstart ():serial
 . for index=0:1:4 set ^NAKAZY(year,own,index)=texts(index)
 . tcommit
 quit listed
 ;
SAVES(year,from,count) ; count saves in M alone, as the save's benchmark makes them through the link: orders from to from+count-1 of year, each its five fields (the benchmark's texts) in one journaled transaction; answers count
 new number,index,texts
 for index=0:1:4 set texts(index)=$piece("Про затвердження положення про відділ кадрів|Наказ директора від 12.03.2026 року|Відділ кадрів, виконавець Петренко О. В.|Контроль покладено на заступника директора|Ознайомлено: бухгалтерія, 12 осіб","|",index+1)
 for number=from:1:from+count-1 do
 . tstart ():serial
 . for index=0:1:4 set ^NAKAZY(year,number,index)=texts(index)
 . tcommit
 quit count
 ;
BYTES(year) ; the bytes of the records PIPP gives for year, in UTF-8, all together
 new P0,record,bytes
 set P0=year_"*",bytes=0
 for  set record=$$PIPP^NAKAZY(.P0) quit:record=""  set bytes=bytes+$zlength(record)
 quit bytes
 ;
WORDLIST ; the words the texts are made of
 ;; наказ про затвердження положення відділ кадрів відрядження працівників до Києва надання
 ;; щорічної відпустки призначення відповідального за охорону праці преміювання підсумками
 ;; кварталу зміни штатного розпису директора від року виконавець Петренко Іваненко Коваленко
 ;; Шевченко Бондаренко контроль покладено на заступника ознайомлено осіб бухгалтерія
 ;; юридичний господарська служба приймальня договір поставки обладнання ремонт приміщення
 ;; склад комісії інвентаризації майна звіт виконання кошторису графік чергування працівника
 ;; перевірка дотримання вимог пожежної безпеки навчання підвищення кваліфікації семінар
 ;; засідання ради протокол рішення щодо розгляду звернення громадян листа міністерства
 ;; освіти науки України обласної державної адміністрації терміново до виконання копія
