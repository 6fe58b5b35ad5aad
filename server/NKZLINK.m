NKZLINK ; nakazy: the desktop link's runner, entered by call-in (see nakazy.ci)
 quit
 ;
RUN(code,p0in,value,p0out,error) ; value of the M expression code, with P0 by reference
 ; hands back value, the P0 the code left (p0out) and the error report ("" when none): the
 ; report a refused write left in nkzreport (see NAKAZY), or the error that stopped the code;
 ; after an error value is "" and P0 is as the code left it when it failed.
 do EVAL(0,1,code,"","",0,p0in,.value,.p0out,.error)
 quit
 ;
EVAL(shape,clear,code,year,number,index,p0in,value,p0out,error) ; one run: code, or a fixed shape of it
 ; shape 0 evaluates code. Shapes 1 to 6 evaluate, with nothing compiled, what these codes do:
 ; 1 $$PIPP^NAKAZY(.P0), 2 $$DATA^NAKAZY(.P0), 3 $$ZAPYS^NAKAZY(.P0), 4 $P($ZD($H),"/",3),
 ; 5 $D(^NAKAZY(year,number)), 6 $G(^NAKAZY(year,number,index)); number is digits, year text.
 ; Hands back as RUN does. What an earlier run left behind goes first, so no run sees
 ; another's locals: with clear 1 EVAL clears every local but its own, which is why it is
 ; entered by call-in or from RUN only. The caller may pass clear 0 when the run before was a
 ; fixed shape that itself started clear: such a run leaves P0 and level alone (the register's
 ; labels new their own) and $etrap as it set it, and clearing and setting them again is a good
 ; part of a short run's cost.
 kill:clear (shape,clear,code,year,number,index,p0in,value,p0out,error)
 ; A refused write's report belongs to its own run alone, also when nothing was cleared.
 kill nkzreport
 set P0=p0in,value="",error="",level=$zlevel
 set:clear $etrap="do TRAP^NKZLINK"
 ; Every shape on this one line: an error is reported at the same place whichever way it came.
 set:'shape @("value="_code) set:shape=1 value=$$PIPP^NAKAZY(.P0) set:shape=2 value=$$DATA^NAKAZY(.P0) set:shape=3 value=$$ZAPYS^NAKAZY(.P0) set:shape=4 value=$piece($zdate($horolog),"/",3) set:shape=5 value=$data(^NAKAZY(year,+number)) set:shape=6 value=$get(^NAKAZY(year,+number,index))
 set p0out=P0,error=$get(nkzreport)
 quit
 ;
TRAP ; error trap of EVAL: records the report, undoes an open transaction, ends a save, unwinds
 ; to EVAL. A save's order lock outlives its write (see ZAPYS^NAKAZY): after the rollback, as
 ; a lock taken before TSTART cannot be released inside it, every lock of the process goes
 set error=$zstatus,value="",$ecode=""
 trollback:$tlevel
 lock
 zgoto level:DONE^NKZLINK
 ;
DONE ; the end of EVAL after an error
 set p0out=P0
 quit
