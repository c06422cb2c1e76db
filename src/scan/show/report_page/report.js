// Draws the scan from the two JSON elements of this page: "data", the document ferrite-scan
// --json writes, and "page", what only this page needs (the statuses' colours, the level along
// the tape, the records' bytes and the samples around doubtful bytes). Plain DOM and SVG, so
// that the page opens from a file, offline, in any current browser.
(function () {
  'use strict';
  const doc = JSON.parse(document.getElementById('data').textContent);
  const page = JSON.parse(document.getElementById('page').textContent);
  const app = document.getElementById('app');
  const svgNS = 'http://www.w3.org/2000/svg';

  const colours = {};
  for (const s of page.statuses) colours[s.name] = s.colour;
  // Statuses an image can stand on.
  const backed = { accepted: true, verified: true, echo: true };

  const words = {
    accepted: 'Accepted: read at a length the tape format allows, and the readings of it ' +
      'back its bytes.',
    verified: 'Verified: two or more takes give the same bytes for it.',
    uncertain: 'Uncertain: of an accepted length, but some of its bytes are not backed well ' +
      'enough (marked below); another reading may give other bytes there.',
    conflict: 'In conflict: the takes give different bytes for it and nothing tells which ' +
      'is the tape\u2019s.',
    rejected: 'Rejected: no reading of it has a length the tape format allows; its bytes ' +
      'are not to be trusted.',
    'left out': 'Left out: not part of the merged image.',
    echo: 'An echo: print-through of the record after it, left out of the image.'
  };

  const reasons = {
    'no-reading-of-accepted-length': 'no reading of it has a length the tape format allows',
    'best-reading-not-backed': 'its best reading is not backed by enough readings that agree',
    'rival-readings': 'other readings give other bytes just as well',
    'other-polarity': 'the other polarity reads it with other bytes just as well'
  };

  function el(tag, attrs, ...children) {
    const e = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
    for (const c of children) e.append(c);
    return e;
  }
  function svg(tag, attrs) {
    const e = document.createElementNS(svgNS, tag);
    for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, String(v));
    return e;
  }
  function clock(seconds) {
    const s = Math.max(0, seconds);
    const m = Math.floor(s / 60);
    return m + ':' + (s - 60 * m).toFixed(3).padStart(6, '0');
  }
  function hex2(value) {
    return value.toString(16).padStart(2, '0');
  }
  function bytesOf(hex) {
    const out = new Uint8Array(hex.length / 2);
    for (let i = 0; i < out.length; ++i) out[i] = parseInt(hex.substr(2 * i, 2), 16);
    return out;
  }
  function doubtful(record) {
    const set = new Set();
    for (const d of record.doubt) for (let k = 0; k < d.bytes; ++k) set.add(d.offset + k);
    return set;
  }

  // The header: what was read and the verdict, counted by status.
  function drawVerdict() {
    app.append(el('h1', {}, 'ferrite-scan: ' + (doc.of === 'takes' ? 'takes of one tape'
                                                                    : doc.recordings[0].path)));
    for (const r of doc.recordings) {
      app.append(el('p', { class: 'files' }, r.path + ' \u2014 ' + r.format + ', ' +
                    clock(r.seconds)));
    }
    const v = doc.verdict;
    const line = el('p', { class: 'verdict', id: 'verdict', 'data-records': v.records });
    line.append(v.records + ' record' + (v.records === 1 ? '' : 's') + ':');
    for (const s of page.statuses) {
      const n = v.counts[s.name];
      if (!n) continue;
      line.append(el('span', { class: 'swatch', style: 'background:' + s.colour }),
                  el('span', { class: 'count', 'data-status': s.name }, String(n)),
                  ' ' + s.name);
    }
    line.append(el('br'), v.records === 0 ? 'No setting accepts a single record: nothing to ' +
                                              'stand an image on.'
      : v.backed ? 'Every record is backed: the image can stand on them.'
        : 'Not every record is backed: see what to do next.');
    app.append(line);
  }

  // The level along the tape in a band `height` high from `y0`: the lowest and the highest
  // level within each of at most `most` columns, as one area from the highs along the tape and
  // back along the lows; a stretch without levels (a take not yet begun) is left blank.
  function drawLevel(s, envelope, x, y0, height, most) {
    const levels = bytesOf(envelope.levels);
    const n = levels.length / 2, per = envelope.block_seconds;
    const y = (v) => y0 + height - 4 - (height - 8) * v / 255;
    const columns = Math.min(most, n);
    let d = '', highs = [], lows = [];
    const close = () => {
      if (highs.length) d += 'M' + highs.join('L') + 'L' + lows.reverse().join('L') + 'Z';
      highs = [];
      lows = [];
    };
    for (let c = 0; c < columns; ++c) {
      const from = Math.floor(c * n / columns);
      const to = Math.max(from + 1, Math.floor((c + 1) * n / columns));
      let lo = 255, hi = 0;
      for (let b = from; b < to; ++b) {
        lo = Math.min(lo, levels[2 * b]);
        hi = Math.max(hi, levels[2 * b + 1]);
      }
      if (lo > hi) { close(); continue; }
      const xc = x((from + to) / 2 * per).toFixed(1);
      highs.push(xc + ' ' + y(hi).toFixed(1));
      lows.push(xc + ' ' + y(lo).toFixed(1));
    }
    close();
    if (d) {
      s.append(svg('path', { d: d, fill: '#6b8fb5', stroke: '#6b8fb5', 'stroke-width': 0.5,
                             class: 'tape-level' }));
    }
  }

  // The tape over time: its level, then one row of records per take (or one), the merged
  // records beneath, doubtful stretches and damage marked.
  function drawOverview() {
    app.append(el('h2', {}, 'The tape over time'));
    const width = 1150, left = 90, right = 10, plot = width - left - right;
    const rows = page.rows.slice();
    if (page.merged_row) rows.push(page.merged_row);
    const speedHeight = page.speed && page.speed.values.length ? 50 : 0;
    const levelHeight = page.envelope ? 80 : 0, rowHeight = 46, top = 10;
    // A take's row holds its own level above its records.
    const rowLevel = 34;
    const rowTops = [];
    let rowsHeight = 0;
    for (const row of rows) {
      rowTops.push(rowsHeight);
      rowsHeight += rowHeight + (row.envelope ? rowLevel : 0);
    }
    const height = top + levelHeight + speedHeight + rowsHeight + 28;
    const s = svg('svg', { class: 'overview', width: width, height: height,
                           viewBox: '0 0 ' + width + ' ' + height });
    const seconds = Math.max(page.seconds, 1e-9);
    const x = (t) => left + plot * t / seconds;
    if (page.envelope) {
      drawLevel(s, page.envelope, x, top, levelHeight, plot);
      const label = svg('text', { x: 4, y: top + levelHeight / 2, 'font-size': 12 });
      label.textContent = 'level';
      s.append(label);
    }
    if (speedHeight) {
      // The speed against the nominal, 3 % either side, the nominal dotted.
      const y = (v) => top + levelHeight + speedHeight - 6 -
        (speedHeight - 12) * (Math.min(1.03, Math.max(0.97, v)) - 0.97) / 0.06;
      s.append(svg('line', { x1: left, x2: width - right, y1: y(1), y2: y(1), stroke: '#bbb',
                             'stroke-dasharray': '2 3' }));
      let d = '';
      page.speed.values.forEach((v, b) => {
        d += (b ? 'L' : 'M') + x((b + 0.5) * page.speed.block_seconds).toFixed(1) + ' ' + y(v).toFixed(1);
      });
      s.append(svg('path', { d: d, fill: 'none', stroke: '#2a7a2a', class: 'speed' }));
      const label = svg('text', { x: 4, y: top + levelHeight + speedHeight / 2, 'font-size': 12 });
      label.textContent = 'speed';
      const range = svg('title');
      range.textContent = 'the tape speed against the nominal, 97 % to 103 %';
      label.append(range);
      s.append(label);
    }
    rows.forEach((row, i) => {
      let y0 = top + levelHeight + speedHeight + rowTops[i];
      if (row.envelope) {
        drawLevel(s, row.envelope, x, y0, rowLevel, plot);
        y0 += rowLevel;
      }
      const label = svg('text', { x: 4, y: y0 + 16, 'font-size': 12 });
      // A take's row is named by its number, its file in the tooltip: paths run long.
      label.textContent = row === page.merged_row ? 'merged' : page.merged_row ? 'take ' + (i + 1) : row.label;
      const name = svg('title');
      name.textContent = row.label;
      label.append(name);
      s.append(label);
      s.append(svg('line', { x1: left, x2: width - right, y1: y0 + 11, y2: y0 + 11, stroke: '#ddd' }));
      let lastLabel = -1e9;
      for (const m of row.marks) {
        const bar = svg('rect', { class: 'bar', x: x(m.start), y: y0 + 2,
                                  width: Math.max(2, x(m.end) - x(m.start)), height: 18,
                                  fill: colours[m.status] || '#000' });
        const title = svg('title');
        title.textContent = 'record ' + m.number + ': ' + m.status + ', ' + clock(m.start) +
          ' to ' + clock(m.end);
        bar.append(title);
        // A merged row's and a single recording's numbers are the records of the document.
        if (m.number && (row === page.merged_row || !page.merged_row)) {
          bar.addEventListener('click', () => { location.hash = '#record-' + m.number; });
        }
        s.append(bar);
        const xm = (x(m.start) + x(m.end)) / 2;
        if (m.number && xm - lastLabel > 7 * String(m.number).length + 4) {
          const t = svg('text', { x: xm, y: y0 + 33, 'font-size': 11, 'text-anchor': 'middle' });
          t.textContent = m.number;
          s.append(t);
          lastLabel = xm;
        }
      }
      for (const p of row.spots) {
        const xs = x(p.start);
        const mark = svg('path', { d: 'M' + (xs - 4) + ' ' + (y0 - 2) + 'h8l-4 7z',
                                   fill: p.what === 'doubtful bytes' ? '#c05800' : '#333' });
        const title = svg('title');
        title.textContent = p.what + ' at ' + clock(p.start);
        mark.append(title);
        s.append(mark);
      }
    });
    const axisY = height - 8;
    for (let k = 0; k <= 10; ++k) {
      const anchor = k === 0 ? 'start' : k === 10 ? 'end' : 'middle';
      const t = svg('text', { x: left + plot * k / 10, y: axisY, 'font-size': 11, 'text-anchor': anchor });
      t.textContent = clock(seconds * k / 10);
      s.append(t);
    }
    app.append(s);
    const legend = el('p', {});
    for (const st of page.statuses) {
      legend.append(el('span', { class: 'swatch', style: 'background:' + st.colour }), st.name);
    }
    legend.append('\u2003\u25bc doubtful bytes or damage');
    app.append(legend);
  }

  // What to do next: each record not backed, and the stretch of tape to record again.
  function drawNext() {
    app.append(el('h2', {}, 'What to do next'));
    const doubtfulRecords = doc.records.filter((r) => !backed[r.status]);
    if (doc.records.length === 0) {
      app.append(el('p', {}, 'Check that the recording holds the tape\u2019s signal, and record ' +
                    'it again if it does.'));
      return;
    }
    if (doubtfulRecords.length === 0) {
      app.append(el('p', {}, 'Nothing: every record is backed.'));
      return;
    }
    app.append(el('p', {}, 'Record these stretches of the tape again (another take, or the ' +
                  'same tape on another player) and scan all takes together:'));
    // Records in doubt one after another are one stretch of tape to record again.
    const stretches = [];
    for (const r of doubtfulRecords) {
      const last = stretches[stretches.length - 1];
      if (last && last[last.length - 1].number + 1 === r.number) last.push(r); else stretches.push([r]);
    }
    const list = el('ul', { class: 'again' });
    for (const stretch of stretches) {
      const first = stretch[0], end = stretch[stretch.length - 1];
      const item = el('li', {}, clock(first.start.seconds) + ' to ' + clock(end.end.seconds) + ': ');
      const shown = stretch.length > 6 ? [first, end] : stretch;
      shown.forEach((r, k) => {
        if (k) item.append(stretch.length > 6 ? ' \u2026 ' : ', ');
        item.append(el('a', { href: '#record-' + r.number }, 'record ' + r.number), ' (' + r.status + ')');
      });
      if (stretch.length > 6) item.append(', ' + stretch.length + ' records');
      list.append(item);
    }
    app.append(list);
  }

  function drawSetting() {
    const details = el('details', {}, el('summary', {}, 'The setting'));
    const table = el('table', { class: 'setting' });
    const add = (k, v) => table.append(el('tr', {}, el('td', {}, k), el('td', {}, String(v))));
    const settings = doc.of === 'takes' ? doc.takes.takes.map((t) => t.setting) : [doc.setting];
    settings.forEach((st, i) => {
      if (settings.length > 1) add('take ' + (i + 1), '');
      if (!st) { add('setting', 'none accepts a record'); return; }
      add('channel', st.channel);
      add('samples', st.preparation);
      add('polarity', st.polarity);
      add('border', st.border + ' (borders ' + st.borders.from + ' to ' + st.borders.to + ')');
      add('records found', st.found.accepted + ' accepted, ' + st.found.rejected + ' rejected');
      add('speed', (100 * st.speed).toFixed(1) + ' % of nominal');
    });
    details.append(table);
    if (page.setting_svg) {
      // The picture --svg draws: how the records found change with border and polarity.
      const picture = new DOMParser().parseFromString(page.setting_svg, 'image/svg+xml');
      const root = document.importNode(picture.documentElement, true);
      root.setAttribute('class', 'setting-picture');
      details.append(el('p', {}, 'How the records found change with border and polarity:'), root);
    }
    app.append(details);
  }

  // One waveform strip: the samples, the border, the byte's cells; and, where the record was
  // read again there, its runs between the borders and the bits its cells give.
  function drawStrip(strip) {
    const samples = bytesOf(strip.samples);
    const w = 420, h = 124, pad = 4, band = 10, bits = 14;
    const s = svg('svg', { width: w, height: h, viewBox: '0 0 ' + w + ' ' + h,
                           class: 'strip', 'data-preparation': strip.preparation });
    const x = (i) => pad + (w - 2 * pad) * i / Math.max(1, samples.length - 1);
    const top = bits, bottom = h - band - 2;
    const y = (v) => bottom - 2 - (bottom - top - 4) * v / 255;
    s.append(svg('rect', { x: x(strip.byte_from), y: 0, width: Math.max(0, x(strip.byte_to) - x(strip.byte_from)),
                           height: h, fill: '#ffe2bd', class: 'byte' }));
    // The cells of the byte and its neighbours.
    for (let c = strip.byte_from % strip.cell; c < samples.length; c += strip.cell) {
      s.append(svg('line', { x1: x(c), x2: x(c), y1: top, y2: bottom, stroke: '#e0e0e0', class: 'cell' }));
    }
    if (strip.border >= 0) {
      s.append(svg('line', { x1: 0, x2: w, y1: y(strip.border), y2: y(strip.border),
                             stroke: '#d62728', 'stroke-dasharray': '4 3', class: 'border' }));
    }
    // Each run from where it begins to where the next does, in the value of its cells: a run
    // a glitch split shows as two of one value side by side, an edge that moved as a run a
    // cell long or short.
    const runs = strip.runs || [];
    for (let i = 0; i < runs.length; i += 2) {
      const from = runs[i], to = i + 2 < runs.length ? runs[i + 2] : samples.length - 1;
      const cells = Math.round((to - from) / strip.cell);
      const run = svg('rect', { x: x(from), y: h - band - 1, width: Math.max(1, x(to) - x(from) - 1),
                                height: band, fill: runs[i + 1] ? '#4f79b0' : '#c9d6e8',
                                class: 'run', 'data-level': runs[i + 1] });
      const title = svg('title');
      title.textContent = 'a run of ' + (i + 2 < runs.length ? cells + ' ' : '') + runs[i + 1] + '-cell' +
        (cells === 1 ? '' : 's');
      run.append(title);
      s.append(run, svg('line', { x1: x(from), x2: x(from), y1: top, y2: h, stroke: '#7f8fa6',
                                  'stroke-width': 0.8, class: 'edge' }));
    }
    // The byte's frame as read: its start cell, then its bits, least significant first, each
    // cell carrying the inverse of its bit.
    if (strip.value !== null && strip.value !== undefined) {
      for (let j = 0; j < 9; ++j) {
        const t = svg('text', { x: x(strip.byte_from + (j + 0.5) * strip.cell), y: bits - 3,
                                'font-size': 11, 'text-anchor': 'middle', class: 'bit' });
        t.textContent = j === 0 ? 's' : String((strip.value >> (j - 1)) & 1);
        s.append(t);
      }
    }
    let d = '';
    samples.forEach((v, i) => { d += (i ? 'L' : 'M') + x(i).toFixed(1) + ' ' + y(v).toFixed(1); });
    s.append(svg('path', { d: d, fill: 'none', stroke: '#1f3b73', 'stroke-width': 1.2 }));
    return s;
  }

  function stripCaption(strip) {
    return (strip.preparation === 'plain' ? 'as they are' : 'restored') +
      (strip.take ? ', take ' + strip.take : '') +
      (strip.piece ? ', a piece (left out of the vote)' : '') +
      (strip.border >= 0 ? ', border ' + strip.border : '') +
      (strip.value !== null && strip.value !== undefined ? ': reads ' + hex2(strip.value) : '');
  }

  function drawStrips(box, strips) {
    for (const strip of strips) {
      box.append(el('div', { class: strip.piece ? 'one-strip piece' : 'one-strip' },
                    el('div', { class: 'caption' }, stripCaption(strip)), drawStrip(strip)));
    }
  }

  // A reading of a record by where it was read.
  function readingName(g) {
    if (!g) return 'a reading';
    const parts = [];
    if (g.restored) parts.push('restored');
    if (g.borders) parts.push('borders ' + g.borders.from + '\u2013' + g.borders.to);
    return parts.join(' and ') || 'a reading';
  }

  // What the readings of the record's length give at a doubtful byte, beside the image's: each
  // value, the readings that give it, and those of them that back it.
  function othersOf(r, wf, image) {
    const readings = (r.evidence && r.evidence.readings) || [];
    const values = new Map();
    for (const o of wf.readings) {
      if (!values.has(o.value)) values.set(o.value, { count: 0, backed: [] });
      const v = values.get(o.value);
      ++v.count;
      if (o.backed) v.backed.push(readingName(readings[o.reading]));
    }
    const said = [];
    for (const [value, v] of values) {
      said.push(hex2(value) + ' from ' + v.count + ' reading' + (v.count === 1 ? '' : 's') +
                (v.backed.length ? ', backed by ' + v.backed.join('; ') : ', none backing it'));
    }
    return 'the image holds ' + hex2(image) + '; ' + said.join(', ');
  }

  const recordPage = el('section', { id: 'record-page', hidden: '' });

  function showRecord(number) {
    recordPage.textContent = '';
    const r = doc.records[number - 1];
    if (!r) { recordPage.hidden = true; return; }
    recordPage.hidden = false;
    recordPage.setAttribute('data-record', number);
    const extra = page.records[number - 1] || { hex: '', waveforms: [] };
    recordPage.append(el('h2', {}, 'Record ' + number + ' \u2014 ' + r.status),
                      el('p', { class: 'status-words' }, words[r.status] || r.status));
    recordPage.append(el('p', {}, r.bytes + ' bytes, ' + clock(r.start.seconds) + ' to ' +
                         clock(r.end.seconds) + ' of the recording; bytes ' + r.offset +
                         ' to ' + (r.offset + r.bytes) + ' of the image.'));
    if (r.evidence && r.evidence.reasons.length) {
      recordPage.append(el('p', {}, 'Why: ' + r.evidence.reasons.map((w) => reasons[w] || w)
                           .join('; ') + '.'));
    }
    if (r.evidence && r.evidence.readings.length) {
      const backing = el('ul', { class: 'readings' });
      // The best first, then its rivals, then the rest, backed before not.
      const order = (g) => (g.best ? 0 : g.rival ? 1 : g.backed ? 2 : 3);
      for (const g of [...r.evidence.readings].sort((a, b) => order(a) - order(b))) {
        backing.append(el('li', {}, (g.best ? 'best: ' : g.rival ? 'rival: ' : '') + g.bytes +
                          ' bytes from the ' + (g.restored ? 'restored samples' : 'samples as they are') +
                          (g.borders ? ' at borders ' + g.borders.from + ' to ' + g.borders.to : '') +
                          (g.margin !== null ? ', margin ' + g.margin.toFixed(2) + ' cell' : '') +
                          (g.backed ? ', backed' : ', not backed')));
      }
      recordPage.append(el('p', {}, 'What backs it, reading by reading:'), backing);
    }
    if (r.copies) {
      recordPage.append(el('p', {}, 'Copies: ' + r.copies.map((c) => 'take ' + c.take +
                           ' record ' + c.records.join('+')).join(', ') + '.'));
    }
    const marked = doubtful(r);
    recordPage.append(el('p', { class: 'doubt-count', 'data-doubtful': marked.size },
                         marked.size + ' doubtful byte' + (marked.size === 1 ? '' : 's') +
                         (marked.size ? ', marked in the dump' : '') + '.'));
    const image = bytesOf(extra.hex);
    const beside = {};
    if (extra.start && extra.start.strips.length) {
      const box = el('div', { class: 'waveform start' });
      box.append(el('div', { class: 'caption' }, 'its leader and first bytes at ' + clock(r.start.seconds)));
      drawStrips(box, extra.start.strips);
      recordPage.append(el('h2', {}, 'The start of the record'),
                        el('p', {}, 'A stretch of this tape to hold a doubtful byte\u2019s waveform against: ' +
                           'the first byte shaded, its start cell s and its bits above it, least ' +
                           'significant first.'), box);
    }
    if (extra.waveforms.length) {
      recordPage.append(el('h2', {}, 'The waveform around each doubtful byte'),
                        el('p', {}, 'The byte shaded, its cells and its neighbours\u2019 in ' +
                           'grey, the border dashed, the bits the byte\u2019s cells give above; ' +
                           'beneath, the runs between the border crossings, dark for 1-cells, ' +
                           'light for 0-cells; the samples as they are, then restored.'));
      for (const wf of extra.waveforms) {
        const box = el('div', { class: 'waveform', 'data-byte': wf.byte });
        box.append(el('div', { class: 'caption' }, 'byte ' + wf.byte + ' at ' + clock(wf.seconds)));
        if (wf.takes) {
          // What each take read there, beside the byte the image holds.
          box.append(el('div', { class: 'caption takes' }, 'the image holds ' + hex2(image[wf.byte]) + '; ' +
                        wf.takes.map((v) => 'take ' + v.take + ' reads ' + hex2(v.value) +
                                     (v.backed ? '' : ' (not backed)')).join(', ')));
        }
        if (wf.readings && wf.readings.length) {
          beside[wf.byte] = othersOf(r, wf, image[wf.byte]);
          box.append(el('div', { class: 'caption readings' }, beside[wf.byte]));
        }
        drawStrips(box, wf.strips);
        recordPage.append(box);
      }
    }
    recordPage.append(el('h2', {}, 'Its bytes'));
    const bytes = image;
    const dump = el('div', { class: 'dump' });
    for (let row = 0; row < bytes.length; row += 16) {
      const line = el('div', {});
      line.append(el('span', { class: 'offset' }, row.toString(16).padStart(5, '0') + '  '));
      let text = '';
      for (let i = row; i < row + 16; ++i) {
        if (i >= bytes.length) { line.append('   '); continue; }
        const hex = bytes[i].toString(16).padStart(2, '0');
        const c = bytes[i] >= 32 && bytes[i] < 127 ? String.fromCharCode(bytes[i]) : '.';
        if (marked.has(i)) {
          line.append(el('span', { class: 'doubt', 'data-byte': i,
                               title: 'doubtful byte ' + i + (beside[i] ? ': ' + beside[i] : '') }, hex), ' ');
        } else {
          line.append(hex + ' ');
        }
        text += c;
      }
      line.append(' ' + text);
      dump.append(line);
    }
    recordPage.append(dump);
    const drawn = extra.waveforms.length;
    if (marked.size > drawn) {
      recordPage.append(el('p', { class: 'note', 'data-not-drawn': marked.size - drawn },
                           (marked.size - drawn) + ' doubtful byte' +
                           (marked.size - drawn === 1 ? ' has' : 's have') +
                           ' no waveform here' + (doc.of === 'takes'
                             ? ': no take that holds the record in one piece doubts it.'
                             : ': the page holds the first ones of each record.')));
    }
  }

  // A click scrolls to the record's page; a page opened at #record-N shows the tape above it.
  function route(event) {
    const m = /^#record-(\d+)$/.exec(location.hash);
    if (!m) { recordPage.hidden = true; return; }
    showRecord(Number(m[1]));
    if (event && !recordPage.hidden) recordPage.scrollIntoView();
  }

  drawVerdict();
  drawOverview();
  drawNext();
  if (page.waveforms_left > 0) {
    app.append(el('p', { class: 'note', id: 'waveforms-left' }, page.waveforms_left +
                  ' more doubtful bytes are counted but not drawn.'));
  }
  app.append(recordPage);
  drawSetting();
  window.addEventListener('hashchange', route);
  route();
})();
