NKZTCRL ; nakazy: tests of NKZCRL, the revocation list kept in the register, a label a case; prints FAIL lines and a summary
 ; run on a throw-away register: mumps -run ^NKZTCRL
 do START^NKZTCHK
 do NONE,PUTS,LONG
 do END^NKZTCHK("NKZTCRL")
 quit
 ;
NONE ; a register that never had a list has none, and its mark is 0
 kill ^NKZCRL
 do EQ^NKZTCHK($$MARK^NKZCRL(),0,"MARK of none")
 do EQ^NKZTCHK($$TEXT^NKZCRL(),"","TEXT of none")
 quit
 ;
PUTS ; each list stored replaces the one before and moves the mark on
 new first
 kill ^NKZCRL
 set first=$$PUT^NKZCRL("-----BEGIN X509 CRL-----"_$char(10)_"one"_$char(10))
 do EQ^NKZTCHK(first,1,"PUT answers the mark")
 do EQ^NKZTCHK($$TEXT^NKZCRL(),"-----BEGIN X509 CRL-----"_$char(10)_"one"_$char(10),"TEXT is the list, line ends kept")
 do EQ^NKZTCHK($$PUT^NKZCRL("two"),2,"PUT moves the mark on")
 do EQ^NKZTCHK($$MARK^NKZCRL(),2,"MARK after two")
 do EQ^NKZTCHK($$TEXT^NKZCRL(),"two","TEXT is the last list")
 do EQ^NKZTCHK($tlevel,0,"PUT leaves no transaction open")
 quit
 ;
LONG ; a list of many revocations fits: half a mebibyte
 new text
 kill ^NKZCRL
 set $piece(text,"x",512*1024)=""
 do EQ^NKZTCHK($$PUT^NKZCRL(text),1,"PUT of a long list")
 do EQ^NKZTCHK($zlength($$TEXT^NKZCRL()),512*1024-1,"TEXT of a long list whole")
 quit
