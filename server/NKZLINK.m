NKZLINK ; nakazy: the desktop link's runner, entered by call-in (see nakazy.ci)
 quit
 ;
RUN(code,p0in,value,p0out,error) ; value of the M expression code, with P0 by reference
 ; hands back value, the P0 the code left (p0out) and the error report ("" when none): the
 ; report a refused write left in nkzreport (see NAKAZY), or the error that stopped the code;
 ; after an error value is "" and P0 is as the code left it when it failed.
 ; What an earlier run left behind goes first, so no run sees another's locals: RUN clears
 ; every local but its own, which is why it is entered by call-in only.
 kill (code,p0in,value,p0out,error)
 set P0=p0in,value="",error="",level=$zlevel
 set $etrap="do TRAP^NKZLINK"
 set @("value="_code)
 set p0out=P0,error=$get(nkzreport)
 quit
 ;
TRAP ; error trap of RUN: records the report, undoes an open transaction, ends a save, unwinds
 ; a save's order lock outlives its write (see ZAPYS^NAKAZY): after the rollback, as a lock
 ; taken before TSTART cannot be released inside it, every lock of the process goes
 set error=$zstatus,value="",$ecode=""
 trollback:$tlevel
 lock
 zgoto level:DONE^NKZLINK
 ;
DONE ; the end of RUN after an error
 set p0out=P0
 quit
