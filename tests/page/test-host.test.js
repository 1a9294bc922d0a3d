// The browser-test host's connections: each one carries one call and ends once its answer is
// written, so no client holds an idle connection that the host may close just as it is reused.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { skipReason, startHost, closeAll } = require('./harness');

// Sends one request on a connection of its own that asks to be kept open, as fetch's does, and
// gives everything the host wrote once the host has ended the connection.
function exchange(url, method, route, body = '') {
  const { hostname, port } = new URL(url);
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: hostname, port: Number(port) });
    const chunks = [];
    socket.on('data', (chunk) => chunks.push(chunk));
    socket.on('error', reject);
    socket.on('end', () => {
      socket.end();
      resolve(Buffer.concat(chunks).toString('latin1'));
    });
    socket.write(`${method} ${route} HTTP/1.1\r\nHost: ${hostname}:${port}\r\nConnection: keep-alive\r\n` +
      `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
  });
}

describe('browser-test host', { skip: skipReason() }, () => {
  let host;
  before(async () => {
    host = await startHost();
  });
  after(() => closeAll(host));

  it('answers every call on a connection that says it closes and then closes', async () => {
    const calls = [
      ['POST', '/__invoke', JSON.stringify({ cmd: 'get_lan_sharing_status', args: {} }), /"isRunning":false/],
      ['GET', '/__test/title', '', /"title"/],
      ['GET', '/', '', /<html/i],
    ];
    for (const [method, route, body, content] of calls) {
      const answer = await exchange(host.url, method, route, body);
      const [head, ...rest] = answer.split('\r\n\r\n');
      assert.match(head, /^HTTP\/1\.1 200 /, route);
      assert.match(head, /\r\nConnection: close(\r\n|$)/i, route);
      assert.doesNotMatch(head, /\r\nKeep-Alive:/i, route);
      assert.match(rest.join('\r\n\r\n'), content, route);
    }
  });
});
