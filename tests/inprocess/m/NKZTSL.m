NKZTSL ; nakazy: helpers of the link's tests on the real engine
 quit
 ;
MARK() ; leaves a trace in ^NKZTRAP: a code that calls it has run; answers ""
 set ^NKZTRAP=$get(^NKZTRAP)+1
 quit ""
 ;
MARKED() ; how often MARK ran since RESET
 quit +$get(^NKZTRAP)
 ;
RESET() ; empties the register, its audit trail and the trace; answers 1
 kill ^NAKAZY,^NKZAUDIT,^NKZTRAP
 quit 1
 ;
COUNT() ; the number of nodes of ^NAKAZY that hold data
 new ref,count
 set ref="^NAKAZY",count=0
 for  set ref=$query(@ref) quit:ref=""  set count=count+1
 quit count
