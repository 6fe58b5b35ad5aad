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
 ;
CHAIN(shape,clear,year,number,count,limit,p0in,value,p0out,error,ahead) ; a run of shape 1 or 5, and runs that follow it made ahead
 ; the run is EVAL's of shape 1 ($$PIPP^NAKAZY(.P0)) or 5 ($D(^NAKAZY(year,number))) and hands
 ; back as EVAL does. Then up to count of the runs that follow it, each made as EVAL makes it
 ; alone: after PIPP the same code with the P0 the run before left, the last one being the first
 ; that answers "" or fails; after $D the $G of the order's fields 0 to 4, the last one the first
 ; that fails. Each goes into ahead as the byte length, a blank and the bytes of its value, its
 ; P0 (shape 1 only) and its report, while ahead stays within limit bytes (a run made that does
 ; not fit is left out: all of them are reads). Clears the locals as EVAL does, itself.
 kill:clear (shape,clear,year,number,count,limit,p0in,value,p0out,error,ahead)
 set:clear $etrap="do TRAP^NKZLINK"
 set ahead=""
 do EVAL(shape,0,"",year,number,0,p0in,.value,.p0out,.error)
 quit:error'=""
 quit:shape=1&(value="")
 new k,p
 set p=p0out
 for k=1:1:count quit:'$$AHEAD(shape,year,number,k,limit,.p,.ahead)
 quit
 ;
AHEAD(shape,year,number,k,limit,p,ahead) ; CHAIN's k-th run after the one asked for, p its P0; answers whether another follows
 new v,e,size
 if shape=1 do EVAL(1,0,"","","",0,p,.v,.p,.e)
 if shape=5 do EVAL(6,0,"",year,number,k-1,"",.v,"",.e)
 set size=$zlength(v)+$zlength(e)+$select(shape=1:$zlength(p),1:0)+24
 quit:$zlength(ahead)+size>limit 0
 if shape=1 set ahead=ahead_$zlength(v)_" "_v_$zlength(p)_" "_p_$zlength(e)_" "_e
 if shape=5 set ahead=ahead_$zlength(v)_" "_v_$zlength(e)_" "_e
 quit:e'="" 0
 quit $select(shape=1:v'="",1:k<5)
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
