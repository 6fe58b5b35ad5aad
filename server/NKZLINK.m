NKZLINK ; nakazy: the desktop link's runner, entered by call-in (see nakazy.ci)
 quit
 ;
RUN(code,p0in,value,p0out,error) ; value of the M expression code, with P0 by reference
 ; hands back value, the P0 the code left (p0out) and the error report ("" when none);
 ; after an error value is "" and P0 is as the code left it when it failed.
 ; What an earlier run left behind goes first, so no run sees another's locals: RUN clears
 ; every local but its own, which is why it is entered by call-in only.
 kill (code,p0in,value,p0out,error)
 set P0=p0in,value="",error="",level=$zlevel
 set $etrap="do TRAP^NKZLINK"
 set @("value="_code)
 set p0out=P0
 quit
 ;
TRAP ; error trap of RUN: records the report, undoes an open transaction, unwinds to RUN
 set error=$zstatus,value="",$ecode=""
 trollback:$tlevel
 zgoto level:DONE^NKZLINK
 ;
DONE ; the end of RUN after an error
 set p0out=P0
 quit
