// SPDX-License-Identifier: Apache-2.0
// Three message servers that replace one another, and three hosts that work for them. The clients
// and what they do are those of a host's own server.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { test } from "node:test";

import { wsconnect } from "../../web/node_modules/@nats-io/nats-core/lib/mod.js";
import { Client } from "./client.mjs";
import { freePorts } from "./message_server.mjs";
import { HOST, IS_SANITIZED, Program, ROOT, atEnd, temporaryFolder, waitFor } from "./processes.mjs";

const NAMES = ["one", "two", "three"];
const WORKER = "worker's password";
const ADA = "adas-password";

// The packaged limits and users, with ports of the test's. Between the servers and to the clients
// nothing is encrypted here; the packaged cluster.conf adds that.
function configuration(name, { port, webSocketPort, clusterPort, monitoringPort }, routes) {
  const packaged = (file) => readFileSync(join(ROOT, "packaging/nats", file), "utf8");
  return [
    `server_name: ${name}`,
    `listen: "127.0.0.1:${port}"`,
    `websocket: { listen: "127.0.0.1:${webSocketPort}", no_tls: true }`,
    `cluster: { name: test, listen: "127.0.0.1:${clusterPort}"`,
    `  routes: ${JSON.stringify(routes)} }`,
    `WORKER_PASSWORD: "${WORKER}"`,
    `ADA_PASSWORD: "${ADA}"`,
    `BEN_PASSWORD: "ben"`,
    `http: "127.0.0.1:${monitoringPort}"`,
    packaged("limits.conf"),
    packaged("users.conf").replace('include "secrets.conf"', ""),
  ].join("\n");
}

async function startServers(test, folder) {
  const ports = await freePorts(4 * NAMES.length);
  const places = NAMES.map((_, index) => {
    const [port, webSocketPort, clusterPort, monitoringPort] = ports.slice(4 * index);
    return { port, webSocketPort, clusterPort, monitoringPort };
  });
  const routes = places.map(({ clusterPort }) => `nats-route://127.0.0.1:${clusterPort}`);
  const servers = NAMES.map((name, index) => {
    const file = join(folder, `${name}.conf`);
    writeFileSync(file, configuration(name, places[index], routes));
    const path = `${process.env.PATH}:/usr/sbin`;
    const program = new Program(test, ["nats-server", "-c", file], { PATH: path });
    return Object.assign(program, places[index]);
  });
  for (const server of servers) {
    await waitFor("the cluster", async () => {
      if (server.hasEnded) {
        throw new Error(server.errors);
      }
      try {
        const url = `http://127.0.0.1:${server.monitoringPort}/routez`;
        return (await (await fetch(url)).json()).num_routes === NAMES.length - 1;
      } catch {
        return false;
      }
    });
  }
  return servers;
}

async function startWorkers(test, folder, documents, servers) {
  const passwordFile = join(folder, "worker.password");
  writeFileSync(passwordFile, `${WORKER}\n`);
  const urls = servers.map(({ port }) => `nats://127.0.0.1:${port}`).join(",");
  const workers = NAMES.map(() => {
    const options = ["--root", documents, "--nats", urls, "--nats-user", "worker"];
    return new Program(test, [
      ...[HOST, "--log-level", "info", "serve", ...options, "--nats-password-file", passwordFile],
    ]);
  });
  await waitFor("the workers' subscriptions", async () => {
    const perServer = servers.map(async ({ monitoringPort }) => {
      const response = await fetch(`http://127.0.0.1:${monitoringPort}/connz`);
      const { connections } = await response.json();
      return connections.reduce((sum, { subscriptions }) => sum + subscriptions, 0);
    });
    // To three kinds of requests, to offers of each, and to words about pieces.
    return (await Promise.all(perServer)).reduce((sum, count) => sum + count) === 7 * workers.length;
  });
  return workers;
}

test("hosts work for servers that run elsewhere", async (t) => {
  const folder = temporaryFolder(t);
  const documents = join(folder, "documents");
  mkdirSync(documents);
  const servers = await startServers(t, folder);
  const workers = await startWorkers(t, folder, documents, servers);
  const webSocket = (server) => `ws://ada:${ADA}@127.0.0.1:${server.webSocketPort}`;

  await t.test("and serve what a host of its own does", async (t) => {
    const suite = new Program(t, [
      ...[process.execPath, join(ROOT, "tests/serve/client_suite.mjs"), "--folder", documents],
      ...["--websocket", webSocket(servers[0])],
      ...["--nats", `nats://ada:${ADA}@127.0.0.1:${servers[1].port}`],
      // The full number is that of the suite for a host's own server.
      ...["--connections", IS_SANITIZED ? "100" : "300"],
    ]);
    assert.equal(await suite.end, 0, `${suite.output}\n${suite.errors}`);
  });

  await t.test("and each change is made by one of them", async (t) => {
    const client = await Client.connect(webSocket(servers[2]));
    atEnd(t, () => client.close());
    const answers = [];
    const rtcId = "ada.once";
    client.connection.subscribe(`/zpr/service/writeResponse/${rtcId}`, {
      callback: (_, message) => answers.push(message.string()),
    });
    for (let count = 0; count < 50; ++count) {
      const request = { rtcId, contentType: "text/plain", encoding: "UTF-8", content: "x" };
      client.connection.publish(
        "/zpr/service/writeRequest_cpp",
        JSON.stringify({ ...request, filePath: join(documents, `${count}.txt`) }),
      );
    }
    await waitFor("the answers", () => answers.length >= 50);
    for (const worker of workers) {
      worker.signal("SIGTERM");
    }
    for (const worker of workers) {
      assert.equal(await worker.end, 0, worker.errors);
    }
    assert.deepEqual(answers, Array(50).fill("true"));
  });
});

test("a worker shows its token and its certificate, and trusts the authority that it is told", async (t) => {
  const folder = temporaryFolder(t);
  const [key, certificate, tokenFile] = ["key.pem", "certificate.pem", "token"].map((name) =>
    join(folder, name),
  );
  execFileSync(
    "openssl",
    [
      ...["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=test"],
      ...["-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", certificate],
    ],
    { stdio: "ignore" },
  );
  const token = "a token for workers and clients";
  writeFileSync(tokenFile, `${token}\n`);
  const [port, webSocketPort] = await freePorts(2);
  const configuration = join(folder, "server.conf");
  const files = `cert_file: "${certificate}", key_file: "${key}", ca_file: "${certificate}"`;
  writeFileSync(
    configuration,
    [
      `listen: "127.0.0.1:${port}"`,
      `tls: { ${files}, verify: true }`,
      `websocket: { listen: "127.0.0.1:${webSocketPort}", no_tls: true }`,
      `authorization: { token: "${token}" }`,
    ].join("\n"),
  );
  const path = `${process.env.PATH}:/usr/sbin`;
  const server = new Program(t, ["nats-server", "-c", configuration], { PATH: path });
  await waitFor("the server", () => {
    assert.ok(!server.hasEnded, server.errors);
    return server.errors.includes("Server is ready");
  });

  const worker = [HOST, "serve", "--root", folder, "--nats", `tls://127.0.0.1:${port}`];
  const shown = {
    "--nats-token-file": tokenFile,
    "--tls-ca": certificate,
    "--tls-cert": certificate,
    "--tls-key": key,
  };
  const options = (names) => names.flatMap((name) => [name, shown[name]]);
  const names = Object.keys(shown);
  for (const without of [["--nats-token-file"], ["--tls-ca"], ["--tls-cert", "--tls-key"]]) {
    const shownNames = names.filter((name) => !without.includes(name));
    const refused = new Program(t, [...worker, ...options(shownNames)]);
    assert.equal(await refused.end, 1, `without ${without}`);
    assert.match(refused.errors, /127\.0\.0\.1/);
  }
  const taken = new Program(t, [...worker, ...options(names)]);
  const connection = await wsconnect({ servers: `ws://127.0.0.1:${webSocketPort}`, token });
  const client = new Client(connection, "anyone");
  atEnd(t, () => client.close());
  const answer = await client.read("/no/such/file", "text/plain", { seconds: 0.5, tries: 60 });
  assert.equal(answer.status, false, taken.errors);
  taken.signal("SIGTERM");
  assert.equal(await taken.end, 0, taken.errors);
});
