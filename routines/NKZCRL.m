NKZCRL ; nakazy: the office's revocation list kept in the register, ^NKZCRL, so that both hosts of a pair have it
 ; ^NKZCRL("pem") is the list as its PEM text and ^NKZCRL counts the lists stored, so that one
 ; look tells a new one; the text is checked against the office's authority by every server
 ; that takes it (GateCare), never here
 quit
 ;
PUT(pem) ; stores pem as the register's list, in one transaction; answers the count of lists stored
 ; a standby's register takes no update (GT.M refuses it: SCNDDBNOUPD)
 tstart ()
 set ^NKZCRL("pem")=pem
 set ^NKZCRL=$get(^NKZCRL)+1
 tcommit
 quit ^NKZCRL
 ;
MARK() ; the count of lists stored: it changes with each list; 0 when none was ever stored
 quit +$get(^NKZCRL)
 ;
TEXT() ; the list's PEM text; "" when none was ever stored
 quit $get(^NKZCRL("pem"))
