/* Put before pan.c (cc -include): pan.c calls enabled(), which a claim
 * names (the entry's, with -DNOREDUCE), before it defines it, and a C
 * compiler warns of a function it has not seen declared. */
int enabled(int iam, int pid);
