// SPDX-License-Identifier: Apache-2.0
// What every client of the bundle may rely on, tried with real clients. It is the same for a host's
// own server and for any others with workers behind them:
//
//   node client_suite.mjs --websocket ws://USER:PASSWORD@HOST:PORT --nats nats://USER:PASSWORD@HOST:PORT
//       --folder DIR     which the workers and this program see; files are made there
//
// USER has to be one that may subscribe to the answers for "USER.<anything>" and to no others.
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { copyFileSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";
import { setTimeout as sleep } from "node:timers/promises";
import { parseArgs } from "node:util";

import {
  Client,
  NOTIFICATION,
  READ_REQUEST,
  READ_RESPONSE,
  WRITE_RESPONSE,
  decode,
  encode,
  parseUrl,
} from "./client.mjs";
import { IS_SANITIZED, ROOT, atEnd, waitFor } from "./processes.mjs";
import { RawClient, webSocketFrame } from "./raw_client.mjs";

const { values: target } = parseArgs({
  options: {
    websocket: { type: "string" },
    nats: { type: "string" },
    folder: { type: "string" },
    // The number of clients at once.
    connections: { type: "string", default: "1000" },
    // Whether the server lets web pages of some origins in and others not.
    origins: { type: "boolean", default: false },
  },
});
const { user } = parseUrl(target.websocket);

// Of what the server takes in one message, 8 MiB, a document in base64 leaves three quarters.
const LARGE_SIZE = 6_000_000;

function example(name) {
  const copy = join(target.folder, name);
  copyFileSync(join(ROOT, "examples", name), copy);
  return copy;
}

// Requests are lost when servers are overloaded, and so asked again.
const PATIENTLY = { seconds: 1, tries: 60 };

async function expectService(client, file, data) {
  assert.equal((await client.read(file, "text/plain", PATIENTLY)).data, data);
}

async function connected(test, options) {
  const client = await Client.connect(target.websocket, options);
  atEnd(test, () => client.close());
  return client;
}

test("a text comes byte for byte", async (t) => {
  const client = await connected(t);
  const file = example("library-notice.shift_jis.txt");
  assert.deepEqual(await client.read(file), {
    data: readFileSync(file, "latin1"),
    status: true,
  });
});

test("a file that is not there is told of", async (t) => {
  const client = await connected(t);
  assert.deepEqual(await client.read(join(target.folder, "no such file")), {
    exception: "File does not exist",
    status: false,
  });
});

test("a text is written, after everyone has been told", async (t) => {
  const [writer, reader] = [await connected(t), await connected(t)];
  const file = join(target.folder, "written \u6d77.txt");
  const notifications = [];
  reader.connection.subscribe(NOTIFICATION, {
    callback: (_, message) => notifications.push(decode(message.data)),
  });
  await reader.connection.flush();
  assert.equal(await writer.write(file, "one\ntwo\n"), true);
  assert.equal(readFileSync(file, "utf8"), "one\ntwo\n");
  const filePath = Buffer.from(file).toString("latin1");
  await waitFor("the notification", () =>
    notifications.find((one) => one.filePath === filePath && one.isExistingFile === false),
  );
});

test("a document is read, written and read again as it was", async (t) => {
  const client = await connected(t);
  const document = await client.read(example("report.docx"), "text/xml");
  assert.equal(document.status, true);
  assert.ok(document.parts.some((part) => part.partUri === "/word/document.xml"));
  const copy = join(target.folder, "copy.docx");
  const { parts, relationships } = document;
  assert.equal(await client.write(copy, { parts, relationships }, { contentType: "text/xml" }), true);
  assert.deepEqual(await client.read(copy, "text/xml"), document);
});

test("a large text is written and read byte for byte", async (t) => {
  const client = await connected(t);
  const file = join(target.folder, "large.txt");
  const line = `${randomBytes(40).toString("base64")} caf\u00e9 \u6d77\n`;
  const text = Buffer.from(line.repeat(Math.ceil(LARGE_SIZE / Buffer.byteLength(line))));
  const content = text.toString("latin1");
  assert.equal(await client.write(file, content), true);
  assert.ok(readFileSync(file).equals(text));
  const answer = await client.read(file);
  assert.equal(answer.status, true);
  assert.ok(answer.data === content);
});

test("a large document is written and read byte for byte", async (t) => {
  const client = await connected(t);
  const file = join(target.folder, "large.docx");
  const image = {
    partUri: "/media/image1.png",
    contentType: "image/png",
    content: `data:image/png;base64,${randomBytes(LARGE_SIZE).toString("base64")}`,
    relationship: [],
  };
  const document = { parts: [image], relationships: [] };
  assert.equal(await client.write(file, document, { contentType: "text/xml" }), true);
  const answer = await client.read(file, "text/xml");
  assert.equal(answer.status, true);
  assert.equal(answer.parts.length, 1);
  assert.ok(answer.parts[0].content === image.content);
});

test("a document that is larger than the server takes is told of", async (t) => {
  const client = await connected(t);
  const file = join(target.folder, "too large.txt");
  writeFileSync(file, "x".repeat(9 * 2 ** 20));
  const answer = await client.read(file);
  assert.equal(answer.status, false);
  assert.match(answer.exception, /too large.*8388608 bytes/s);
  assert.equal((await client.read(example("library-notice.shift_jis.txt"))).status, true);
});

test("a program with a plain socket is served", async (t) => {
  const file = example("market-list.utf-8.txt");
  const client = await RawClient.connect(target.nats);
  atEnd(t, () => client.close());
  const rtcId = `${user}.raw`;
  client.send(`SUB ${READ_RESPONSE}${rtcId} 1\r\n`);
  client.publish(READ_REQUEST, encode({ rtcId, contentType: "text/plain", filePath: file }));
  await client.waitFor("MSG ");
  await client.waitFor('"status":true}\r\n');
  const [, subject, size, payload] = client.received.match(/MSG (\S+) 1 (\d+)\r\n([^]*)\r\n$/);
  assert.equal(subject, READ_RESPONSE + rtcId);
  assert.equal(payload.length, Number(size));
  assert.equal(JSON.parse(payload).data, readFileSync(file, "latin1"));
});

test("many clients are served at once", async (t) => {
  const file = example("market-list.utf-8.txt");
  const data = readFileSync(file, "latin1");
  const clients = await Promise.all(
    Array.from({ length: Number(target.connections) }, () => connected(t)),
  );
  await Promise.all(clients.map((client) => expectService(client, file, data)));
});

test("a client that never reads holds up no other", async (t) => {
  const large = join(target.folder, "for who does not read.txt");
  writeFileSync(large, "x".repeat(2_000_000));
  const silent = await RawClient.connect(target.websocket);
  atEnd(t, () => silent.close());
  silent.socket.pause();
  const rtcId = `${user}.silent`;
  silent.send(`SUB ${READ_RESPONSE}${rtcId} 1\r\n`);
  for (let count = 0; count < 50; ++count) {
    silent.publish(READ_REQUEST, encode({ rtcId, contentType: "text/plain", filePath: large }));
  }
  const file = example("server.log");
  const other = await connected(t);
  for (let count = 0; count < 20; ++count) {
    await expectService(other, file, readFileSync(file, "latin1"));
  }
});

test("a client that sends half a frame holds up no other", async (t) => {
  const half = await RawClient.connect(target.websocket);
  atEnd(t, () => half.close());
  const frame = webSocketFrame(`PUB ${READ_REQUEST} 1000\r\n${"x".repeat(1000)}\r\n`);
  half.socket.write(frame.subarray(0, frame.length / 2));
  const file = example("server.log");
  const other = await connected(t);
  for (let count = 0; count < 20; ++count) {
    await expectService(other, file, readFileSync(file, "latin1"));
  }
});

test("a client that floods keeps no other from being served", async (t) => {
  const file = example("empty.txt");
  const flooder = await RawClient.connect(target.websocket);
  atEnd(t, () => flooder.close());
  const request = encode({ rtcId: `${user}.flood`, contentType: "text/plain", filePath: file });
  const message = `PUB ${READ_REQUEST} ${request.length}\r\n${request}\r\n`;
  const frame = webSocketFrame(message.repeat(100));
  let isFlooding = true;
  const flood = (async () => {
    while (isFlooding && !flooder.isClosed) {
      if (!flooder.socket.write(frame)) {
        await new Promise((resolve) => {
          flooder.socket.once("drain", resolve);
          flooder.socket.once("close", resolve);
        });
      }
      await sleep(IS_SANITIZED ? 100 : 0);
    }
  })();
  const other = await connected(t);
  const end = Date.now() + 2000;
  let served = 0;
  do {
    await expectService(other, file, "");
    ++served;
  } while (Date.now() < end);
  t.diagnostic(`${served} requests of another client were served meanwhile`);
  isFlooding = false;
  await flood;
});

test("nobody connects without the password", async () => {
  const { server } = parseUrl(target.websocket);
  for (const url of [server, server.replace("//", `//${user}:wrong@`)]) {
    await assert.rejects(Client.connect(url), /Authorization Violation/);
  }
  const client = await RawClient.open(target.nats);
  client.send("CONNECT {}\r\nPING\r\n");
  await assert.rejects(client.waitFor("PONG"), /Authorization Violation/);
});

test("no page of another site connects", { skip: !target.origins }, async () => {
  for (const origin of ["http://example.org", "null", "https://127.0.0.1"]) {
    await assert.rejects(RawClient.open(target.websocket, { origin }), /403 Forbidden/);
  }
});

test("clients cannot answer, nor notify", async (t) => {
  const [forger, victim] = [await connected(t), await connected(t)];
  const response = `${READ_RESPONSE}${user}.victim`;
  let isDeceived = false;
  for (const subject of [response, NOTIFICATION]) {
    victim.connection.subscribe(subject, { callback: () => (isDeceived = true) });
  }
  await victim.connection.flush();
  const refusals = [];
  (async () => {
    for await (const { type, error } of forger.connection.status()) {
      refusals.push([type, error?.operation, error?.subject]);
    }
  })();
  const subjects = [response, `${WRITE_RESPONSE}${user}.victim`, NOTIFICATION, "any.other"];
  for (const subject of subjects) {
    forger.connection.publish(subject, encode({ data: "forged", status: true }));
  }
  await forger.connection.flush();
  await victim.connection.flush();
  assert.deepEqual(refusals, subjects.map((subject) => ["error", "publish", subject]));
  assert.equal(isDeceived, false);
});

test("clients cannot listen to what is not for them", async (t) => {
  const client = await connected(t);
  const subjects = [
    ">",
    "*",
    READ_REQUEST,
    `${READ_RESPONSE}>`,
    `${READ_RESPONSE}*`,
    `${READ_RESPONSE}another.client`,
    `${WRITE_RESPONSE}>`,
    `${WRITE_RESPONSE}another.>`,
    "$SYS.>",
    "_INBOX.>",
  ];
  for (const subject of subjects) {
    const refused = new Promise((resolve) => {
      client.connection.subscribe(subject, { callback: (error) => resolve(error) });
    });
    assert.equal((await refused)?.name, "PermissionViolationError", subject);
  }
});
