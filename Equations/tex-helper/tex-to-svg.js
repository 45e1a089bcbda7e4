#!/usr/bin/env node
// Typesets TeX into SVG for the application's equation renderer.
//
// Reads one JSON request per line on standard input: {"id": <number>, "tex": <text>, "display": <boolean>}
// and writes one JSON answer per line on standard output, in request order:
//   {"id": <number>, "svg": <text>}     the typeset formula; its colour is "currentColor"
//   {"id": <number>, "error": <text>}   TeX the typesetter rejects, or a request it cannot read
// Before the first request it writes {"ready": true}, once MathJax is loaded and warmed up.
// It is given TeX only: no request names a file, a command or a package to load.
'use strict';

const readline = require('readline');
const {mathjax} = require('mathjax-full/js/mathjax.js');
const {TeX} = require('mathjax-full/js/input/tex.js');
const {SVG} = require('mathjax-full/js/output/svg.js');
const {liteAdaptor} = require('mathjax-full/js/adaptors/liteAdaptor.js');
const {RegisterHTMLHandler} = require('mathjax-full/js/handlers/html.js');
const {AllPackages} = require('mathjax-full/js/input/tex/AllPackages.js');

// Packages left out: the ones that hide errors (an error must come back as an error), that let the TeX
// change the typesetter's own options, or that turn TeX into links and HTML attributes.
const excludedPackages = new Set(['noerrors', 'noundefined', 'setoptions', 'html']);
// The longest text, after macro expansion, that one formula may grow to (MathJax's default is 5 KiB).
const maxBuffer = 64 * 1024;

const adaptor = liteAdaptor();
RegisterHTMLHandler(adaptor);

const tex = new TeX({
  packages: AllPackages.filter((name) => !excludedPackages.has(name)),
  maxBuffer,
  // A TeX error fails the conversion instead of being typeset as red text.
  formatError: (_jax, error) => {
    throw error;
  },
});
const svg = new SVG({fontCache: 'none'});
const document = mathjax.document('', {InputJax: tex, OutputJax: svg});

function typeset(source, display) {
  const node = document.convert(source, {display});
  // The converter wraps the <svg> element in an <mjx-container>; only the SVG is wanted.
  return adaptor.innerHTML(node);
}

function answer(request) {
  if (typeof request !== 'object' || request === null || typeof request.tex !== 'string') {
    return {id: request && request.id, error: 'The request holds no TeX.'};
  }
  try {
    return {id: request.id, svg: typeset(request.tex, request.display === true)};
  } catch (error) {
    return {id: request.id, error: String(error && error.message ? error.message : error)};
  }
}

function handleLine(line) {
  if (line.trim() === '') return;
  let request;
  try {
    request = JSON.parse(line);
  } catch (error) {
    request = null;
  }
  process.stdout.write(JSON.stringify(answer(request)) + '\n');
}

// The first conversion loads the font data; do it before saying ready so that no request pays for it.
typeset('x', false);
process.stdout.write(JSON.stringify({ready: true}) + '\n');

const lines = readline.createInterface({input: process.stdin, crlfDelay: Infinity});
lines.on('line', handleLine);
// When standard input closes, Node ends by itself once every answer is written.
