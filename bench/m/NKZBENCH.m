NKZBENCH ; nakazy: helpers of the benchmarks, evaluated through the link on a throw-away register
 quit
 ;
FILL(year,count) ; stores orders 1 to count of year, five Cyrillic texts of 30 to 60 characters; answers count
 new number
 kill ^NAKAZY(year)
 for number=1:1:count do STORE(year,number)
 quit count
 ;
STORE(year,number) ; stores the five texts of one order, varied by its number
 new subject,unit
 set subject=$piece($text(SUBJECTS),";",number#6+2)
 set unit=$piece($text(UNITS),";",number#5+2)
 set ^NAKAZY(year,number,0)=subject_" № "_number
 set ^NAKAZY(year,number,1)="Наказ директора від "_(number#28+1)_".0"_(number#9+1)_"."_year_" року"
 set ^NAKAZY(year,number,2)=unit_", виконавець Петренко О. В."
 set ^NAKAZY(year,number,3)="Контроль покладено на заступника директора"
 set ^NAKAZY(year,number,4)="Ознайомлено: "_unit_", "_(number#40+3)_" осіб"
 quit
 ;
LOOP(year) ; runs PIPP over the orders of year as the order list does, in M alone; answers how many it gave
 new P0,count
 set P0=year_"*",count=0
 for  quit:$$PIPP^NAKAZY(.P0)=""  set count=count+1
 quit count
 ;
CLEAR() ; empties the register; answers 1
 kill ^NAKAZY
 quit 1
 ;
SUBJECTS ;Про затвердження положення про відділ кадрів;Про відрядження працівників до Києва;Про надання щорічної відпустки;Про призначення відповідального за охорону праці;Про преміювання за підсумками кварталу;Про зміни до штатного розпису
UNITS ;Відділ кадрів;Бухгалтерія;Юридичний відділ;Господарська служба;Приймальня директора
