NKZTEST ; tests of NAKAZY
 quit
