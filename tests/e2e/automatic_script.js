// A played TUIO script and the exact event lines a browser must get for it,
// shared by the end-to-end tests of the Linux and the Windows program.
"use strict";

const R = (id) => id + ",R,-1.000000,-1.000000";

// Each frame yields the lines beside it. Cursor IDs are the program's small
// numbers, not the sessions: a new finger takes the count of fingers down,
// or, when that number is not above the highest in use and numbers are free,
// the free number whose last finger lay nearest. A finger's state is its
// position, velocity and acceleration (the sender derives both from the
// path): a finger that stops yields lines until both have settled to zero,
// and only a set message that repeats the state exactly yields none.
const SCRIPT = `
frame 10:0.1,0.2                          # 0,A
frame 10:0.15,0.2                         # 0,U
frame 10:0.15,0.2 11:0.8,0.2              # 1,A, then 0,U: 10 stopped (velocity 0)
frame 10:0.15,0.2 11:0.8,0.2 12:0.5,0.7   # 2,A, then 0,U (acceleration 0); 11 unchanged
frame 11:0.8,0.2 12:0.5,0.7               # 0,R; 11 and 12 unchanged
frame 12:0.5,0.7                          # 1,R
frame 12:0.5,0.7 13:0.2,0.25              # 0 and 1 free, 0 lay nearest: 0,A
fseq 990
frame 12:0.6,0.7 13:0.2,0.25              # a late frame: dropped
fseq 1020
frame 12:0.55,0.7 13:0.2,0.25             # 2,U
fseq -1
frame 12:0.55,0.7 13:0.25,0.25            # a repeat marker is processed: 2,U (stopped), 0,U
frame 13:0.3,0.25 14:0.9,0.9              # removal, addition, update: 2,R 1,A 0,U
frame 14:0.9,0.9                          # 0,R; 14 unchanged
frame                                     # 1,R
`;
const EXPECTED = [
  "0,A,0.100000,0.200000",
  "0,U,0.150000,0.200000",
  "1,A,0.800000,0.200000",
  "0,U,0.150000,0.200000",
  "2,A,0.500000,0.700000",
  "0,U,0.150000,0.200000",
  R(0),
  R(1),
  "0,A,0.200000,0.250000",
  "2,U,0.550000,0.700000",
  "2,U,0.550000,0.700000",
  "0,U,0.250000,0.250000",
  R(2),
  "1,A,0.900000,0.900000",
  "0,U,0.300000,0.250000",
  R(0),
  R(1),
];

module.exports = { R, SCRIPT, EXPECTED };
