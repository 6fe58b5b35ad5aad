%PEEKBYNAME(field,region) ; nakazy: a stand-in for GT.M's own %PEEKBYNAME, found first through gtmroutines; what GT.M's never answers
 quit "STANDIN"
