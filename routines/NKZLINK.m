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
 ; Shape 7 (for CHAIN) makes shape 6's runs for the indexes 0 to 4 into value(0) to value(4):
 ; when one fails, those before it are there and error is its report.
 ; Hands back as RUN does. What an earlier run left behind goes first, so no run sees
 ; another's locals: with clear 1 EVAL clears every local but its own, which is why it is
 ; entered by call-in or from RUN only; it keeps nkzsave, the fields of a save under way
 ; (ZAPYS^NAKAZY), for the save's next write. The caller may pass clear 0 when the run before
 ; was a fixed shape that itself started clear: such a run leaves P0 and level alone (the
 ; register's labels new their own), nkzsave as the save needs it and $etrap as it set it, and
 ; clearing and setting them again is a good part of a short run's cost.
 kill:clear (shape,clear,code,year,number,index,p0in,value,p0out,error,nkzsave)
 ; A refused write's report belongs to its own run alone, also when nothing was cleared.
 kill nkzreport
 ; A save is its five writes in a row: any other run ends one left open, its fields unstored
 ; and its order's lock released, as the server ends it (SAVEEND^NAKAZY) before such a run.
 if $data(nkzsave),shape'=3,code'="$$ZAPYS^NAKAZY(.P0)" kill nkzsave lock
 set P0=p0in,value="",error="",level=$zlevel
 set:clear $etrap="do TRAP^NKZLINK"
 ; Every shape on this one line: an error is reported at the same place whichever way it came.
 set:'shape @("value="_code) set:shape=1 value=$$PIPP^NAKAZY(.P0) set:shape=2 value=$$DATA^NAKAZY(.P0) set:shape=3 value=$$ZAPYS^NAKAZY(.P0) set:shape=4 value=$piece($zdate($horolog),"/",3) set:shape=5 value=$data(^NAKAZY(year,+number)) set:shape=6 value=$get(^NAKAZY(year,+number,index)) set:shape=7 value(0)=$get(^NAKAZY(year,+number,0)),value(1)=$get(^NAKAZY(year,+number,1)),value(2)=$get(^NAKAZY(year,+number,2)),value(3)=$get(^NAKAZY(year,+number,3)),value(4)=$get(^NAKAZY(year,+number,4))
 set p0out=P0,error=$get(nkzreport)
 quit
 ;
CHAIN(shape,clear,year,number,count,limit,p0in,value,p0out,error,ahead) ; a run of shape 1 or 5, and runs that follow it made ahead
 ; the run is EVAL's of shape 1 ($$PIPP^NAKAZY(.P0)) or 5 ($D(^NAKAZY(year,number))) and hands
 ; back as EVAL does. Then up to count of the runs that follow it, each made as EVAL makes it
 ; alone, a listing's by LIST and an order's reads by EVAL's shape 7, which do the same with
 ; less: after PIPP the same code with the P0 the run before left, the last one being the first
 ; that answers "" or fails; after $D the $G of the order's fields 0 to 4, the last one the
 ; first that fails. Each goes into ahead as the byte length, a blank and the bytes of its
 ; value, its P0 (shape 1 only) and its report, while ahead stays within limit bytes (a run
 ; made that does not fit is left out: all of them are reads). Clears locals as EVAL does.
 kill:clear (shape,clear,year,number,count,limit,p0in,value,p0out,error,ahead,nkzsave)
 set:clear $etrap="do TRAP^NKZLINK"
 set ahead=""
 do EVAL(shape,0,"",year,number,0,p0in,.value,.p0out,.error)
 quit:error'=""
 quit:shape=1&(value="")
 new k,v,p,e,packed,size
 set size=0,packed=0
 ; packed(1) to packed(packed) are the runs kept, size their bytes; a run that would pass
 ; limit is left out and ends the chain
 if shape=1 do LIST(count,limit,.packed,.size,.v,.p,.e) if e'="",$$PACK(.packed,.size,limit,v,p,e)
 ; an order's five reads are short to pack: straight into ahead, the first that failed last
 if shape=5 do EVAL(7,0,"",year,number,0,"",.v,"",.e) for k=0:1:count-1 quit:'$data(v(k))  quit:$zlength(ahead)+$zlength(v(k))+16>limit  set ahead=ahead_$zlength(v(k))_" "_v(k)_"0 "
 if shape=5,e'="",'$data(v(k)),$zlength(ahead)+$zlength(e)+16'>limit set ahead=ahead_"0 "_$zlength(e)_" "_e
 ; Joined only now, in a loop that makes no other string: each piece is then appended in place.
 for k=1:1:packed set ahead=ahead_packed(k)
 quit
 ;
LIST(count,limit,packed,size,value,p0out,error) ; CHAIN's listing runs after the one asked for, up to count, from P0 as that one left it
 ; each run does what EVAL does for shape 1, its outcome packed as CHAIN says; the last one is
 ; the first that answers "" or would pass limit. One that fails leaves its outcome in value,
 ; p0out and error, which TRAP and DONE set (the formals are named as EVAL's), for CHAIN to pack.
 new k
 set level=$zlevel
 for k=1:1:count kill nkzreport set value="",error="",value=$$PIPP^NAKAZY(.P0),p0out=P0,error=$get(nkzreport) quit:size+$zlength(value)+$zlength(p0out)+$zlength(error)+24>limit  set packed=k,packed(k)=$zlength(value)_" "_value_$zlength(p0out)_" "_p0out_$zlength(error)_" "_error,size=size+$zlength(packed(k)) quit:value=""!(error'="")
 quit
 ;
PACK(packed,size,limit,value,p0out,error) ; adds a listing run's outcome to packed (size its bytes); answers 0 when it would pass limit
 quit:size+$zlength(value)+$zlength(p0out)+$zlength(error)+24>limit 0
 set packed=packed+1,packed(packed)=$zlength(value)_" "_value_$zlength(p0out)_" "_p0out_$zlength(error)_" "_error
 set size=size+$zlength(packed(packed))
 quit 1
 ;
TRAP ; error trap of EVAL: records the report, undoes an open transaction, ends a save, unwinds
 ; to EVAL. A save's order lock and fields outlive its writes (see ZAPYS^NAKAZY): after the
 ; rollback, as a lock taken before TSTART cannot be released inside it, every lock of the
 ; process goes, and the save's fields with it, unstored
 set error=$zstatus,value="",$ecode=""
 trollback:$tlevel
 lock
 kill nkzsave
 zgoto level:DONE^NKZLINK
 ;
DONE ; the end of EVAL after an error
 set p0out=P0
 quit
