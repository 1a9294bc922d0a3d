// The browser-test host's connections: each one carries one call and ends once its answer is
// written, so no client holds an idle connection that the host may close just as it is reused; and
// the host closes no connection before its request has come, however long the client takes to
// send it, as a browser does with the connections it opens ahead of its requests.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const net = require('node:net');
const { execFileSync } = require('node:child_process');
const http = require('node:http');
const { skipReason, startHost, closeAll, launchBrowser, openPage } = require('./harness');

// Opens a connection of its own, lets `talk` write on it once connected, and gives everything the
// host wrote once the host has ended the connection.
function converse(url, talk) {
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
    socket.once('connect', () => talk(socket, `${hostname}:${port}`));
  });
}

// Sends one request that asks for its connection to be kept open, as fetch's does.
// `pause`: a promise the request's head waits for after its first line.
function exchange(url, method, route, body = '', pause = null) {
  return converse(url, async (socket, host) => {
    socket.write(`${method} ${route} HTTP/1.1\r\n`);
    await pause;
    socket.write(`Host: ${host}\r\nConnection: keep-alive\r\n` +
      `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
  });
}

// A connection opened and kept idle for `ms` before its request, as a browser keeps a spare one.
function idleThenExchange(url, ms) {
  return converse(url, (socket, host) => setTimeout(() => socket.write(`GET / HTTP/1.1\r\nHost: ${host}\r\n\r\n`), ms));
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

  // The pause is the condition under test, not a wait for one: longer than the few seconds after
  // which a server commonly gives up on a connection that has not sent its request.
  it('answers a request that comes long after its connection opened, or that comes in pieces', async () => {
    const idleMs = 6000;
    const [spare, slow] = await Promise.all([
      idleThenExchange(host.url, idleMs),
      exchange(host.url, 'GET', '/', '', new Promise((resolve) => setTimeout(resolve, idleMs))),
    ]);
    assert.match(spare, /^HTTP\/1\.1 200 [^]*<html/i, 'a connection idle before its request');
    assert.match(slow, /^HTTP\/1\.1 200 [^]*<html/i, 'a request whose head came in two pieces');
  });

  // A page load opens a connection for each of its files at once; a connection the listen queue
  // has no room for is refused and tried again a second later.
  it('listens with room for the connections of a page load at once', () => {
    const { port } = new URL(host.url);
    const line = execFileSync('ss', ['-Hltn', `sport = :${port}`], { encoding: 'utf8' }).trim();
    const backlog = Number(line.split(/\s+/)[2]);
    assert.ok(backlog >= 128, `listen queue of ${backlog}: ${line}`);
  });
});

// The page as it opens for a test: one whose files did not all arrive is refused where it opens,
// naming what is missing, not later on a symptom of its absence.
describe('opening the page', { skip: skipReason() }, () => {
  let server;
  let browser;
  before(async () => {
    // A page of two scripts: one the server answers, one whose connection it drops unanswered, as a
    // connection lost under load, and a style sheet it does not have.
    server = http.createServer((request, response) => {
      if (request.url === '/js/lost.js') return request.socket.destroy();
      if (request.url === '/') {
        response.setHeader('Content-Type', 'text/html');
        return response.end('<!doctype html><link rel="stylesheet" href="/css/gone.css"><script src="/js/here.js"></script>' +
          '<script src="/js/lost.js"></script>');
      }
      if (request.url === '/js/here.js') return response.end('console.log("Start-up complete")');
      response.statusCode = 404;
      return response.end();
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    browser = await launchBrowser();
  });
  after(async () => {
    await closeAll(browser);
    server.close();
  });

  it('fails at once, naming each file that did not load', async () => {
    const site = { url: `http://127.0.0.1:${server.address().port}/` };
    await assert.rejects(openPage(browser, site, { bridge: false }), (error) => {
      assert.match(error.message, /^the page did not load whole:\n/);
      assert.match(error.message, /\/js\/lost\.js did not load: net::ERR_/);
      assert.match(error.message, /\/css\/gone\.css did not load: HTTP 404/);
      assert.doesNotMatch(error.message, /here\.js/);
      return true;
    });
  });
});
