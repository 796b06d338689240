// A small OSC writer of our own, for the end-to-end tests that build TUIO
// datagrams by hand: strings padded to four bytes, bundles with an
// immediate time tag.
"use strict";

function oscString(s) {
  const b = Buffer.from(s + "\0", "utf8");
  return Buffer.concat([b, Buffer.alloc((4 - (b.length % 4)) % 4)]);
}
// args: numbers are floats unless wrapped as { i: n }; { t: [seconds, fraction] }
// is a time tag; strings are strings.
function message(address, ...args) {
  let tags = ",";
  const data = [];
  for (const a of args) {
    if (typeof a === "string") {
      tags += "s";
      data.push(oscString(a));
    } else if (typeof a === "number") {
      tags += "f";
      const b = Buffer.alloc(4);
      b.writeFloatBE(a);
      data.push(b);
    } else if ("i" in a) {
      tags += "i";
      const b = Buffer.alloc(4);
      b.writeInt32BE(a.i);
      data.push(b);
    } else {
      tags += "t";
      const b = Buffer.alloc(8);
      b.writeUInt32BE(a.t[0]);
      b.writeUInt32BE(a.t[1], 4);
      data.push(b);
    }
  }
  return Buffer.concat([oscString(address), oscString(tags), ...data]);
}
function bundle(...messages) {
  const parts = [oscString("#bundle"), Buffer.from([0, 0, 0, 0, 0, 0, 0, 1])];
  for (const m of messages) {
    const size = Buffer.alloc(4);
    size.writeInt32BE(m.length);
    parts.push(size, m);
  }
  return Buffer.concat(parts);
}
const i = (n) => ({ i: n });

module.exports = { oscString, message, bundle, i };
