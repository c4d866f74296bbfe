// The terminal emulator's side of a ZMODEM transfer, played by zmodem.js as browser terminals use
// it: every byte the program on the terminal writes goes through one Zmodem.Sentry.
//
//   node zmodem-peer.js receive DIR    accept every offered file and write it into DIR
//   node zmodem-peer.js send FILE...   offer the files in order (each one by its base name)
//
// Standard input: all the program's output, up to its end. Standard output: what the emulator
// sends back. File descriptor 3: what the emulator would show (everything outside the session).
// Exits 0 when exactly one session ran and closed properly and nothing broke the protocol;
// else 1, with the reason on standard error.
"use strict";

const fs = require("fs");
const path = require("path");
const Zmodem = require("zmodem.js");

const [mode, ...args] = process.argv.slice(2);
if (!["receive", "send"].includes(mode) || args.length === 0) {
  process.stderr.write("usage: zmodem-peer.js receive DIR | send FILE...\n");
  process.exit(2);
}

let sessions = 0;
let inSession = false;
let closed = false;
let failure = null;

function fail(reason) {
  if (failure === null) failure = String(reason && reason.stack ? reason.stack : reason);
}

// Blocking writes, repeated until all is written (a pipe may take part of it).
function writeAll(fd, octets) {
  const bytes = Buffer.from(octets);
  for (let at = 0; at < bytes.length; ) {
    try {
      at += fs.writeSync(fd, bytes, at);
    } catch (e) {
      if (e.code !== "EAGAIN") throw e;
    }
  }
}

function receive(session, dir) {
  session.on("offer", (offer) => {
    const name = path.basename(offer.get_details().name);
    offer.accept().then((payloads) => {
      fs.writeFileSync(path.join(dir, name), Buffer.concat(payloads.map((p) => Buffer.from(p))));
    }, fail);
  });
  session.start();
}

async function send(session, files) {
  let left = files.reduce((sum, f) => sum + fs.statSync(f).size, 0);
  for (let i = 0; i < files.length; i++) {
    const data = fs.readFileSync(files[i]);
    const transfer = await session.send_offer({
      name: path.basename(files[i]),
      size: data.length,
      mtime: new Date(fs.statSync(files[i]).mtimeMs),
      files_remaining: files.length - i,
      bytes_remaining: left,
    });
    left -= data.length;
    if (!transfer) continue; // skipped by the receiver
    for (let at = 0; at < data.length; at += 8192) transfer.send(data.subarray(at, at + 8192));
    await transfer.end();
  }
  await session.close();
}

// Bytes inside a session that are not ZMODEM (the ends of lrzsz's header lines) are not shown.
const sentry = new Zmodem.Sentry({
  to_terminal: (octets) => {
    if (!inSession) writeAll(3, octets);
  },
  sender: (octets) => writeAll(1, octets),
  on_retract: () => {},
  on_detect: (detection) => {
    sessions++;
    const session = detection.confirm();
    // The Sentry shows the input that opened the session once this returns.
    queueMicrotask(() => {
      inSession = !closed;
    });
    session.on("session_end", () => {
      inSession = false;
      closed = true;
    });
    if (session.type === "receive" && mode === "receive") receive(session, args[0]);
    else if (session.type === "send" && mode === "send") send(session, args).catch(fail);
    else fail(`a ${session.type} session opened, expected to ${mode}`);
  },
});

process.stdin.on("data", (chunk) => {
  try {
    sentry.consume(chunk);
  } catch (e) {
    fail(e);
  }
});
process.stdin.on("end", () => {
  if (failure === null && sessions !== 1) fail(`${sessions} ZMODEM sessions, expected one`);
  if (failure === null && !closed) fail("the session did not close");
  if (failure !== null) process.stderr.write(`zmodem-peer: ${failure}\n`);
  process.exit(failure === null ? 0 : 1);
});
