// Driven by bench/comparison.sh: opens the merge page on the generated
// document in headless Chromium and prints the page's figures.
//   node comparison_bench.mjs UI_HOST FOLDER BARE_RESOLVE_SECONDS
import { launchBrowser, startHost } from './page_host.mjs';

const [uiHost, folder, bareText] = process.argv.slice(2);
const bare = Number(bareText);
const rounds = 3;

// Runs in the page: until the busy overlay is gone and a frame was drawn.
function settledAfter(start) {
  return new Promise((resolve) => {
    const check = () => {
      if (document.getElementById('busy').hidden) {
        requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - start), 0));
      } else {
        requestAnimationFrame(check);
      }
    };
    check();
  });
}

const { child, url } = await startHost(uiHost, folder);
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const opened = Date.now();
  await page.goto(url);
  await page.locator('#review .tree-row.current').waitFor();
  await page.locator('#busy').waitFor({ state: 'hidden' });
  const openSeconds = (Date.now() - opened) / 1000;
  const rows = await page.evaluate(
    async () => (await import('/review.js')) && document.querySelectorAll('#review .tree-row').length,
  );
  // timedLoadTree: the time of one loadTree until a frame was drawn, with
  // window.fetch replaced meanwhile by replace(the page's fetch) when given.
  await page.evaluate(() => {
    window.timedLoadTree = async (replace) => {
      const review = await import('/review.js');
      const served = window.fetch;
      if (replace) window.fetch = replace(served);
      try {
        const start = performance.now();
        await review.loadTree();
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        return performance.now() - start;
      } finally {
        window.fetch = served;
      }
    };
  });

  // Drawing the comparison: fetching the whole tree, reading it and drawing
  // (the page's token is dropped, so every row comes as when it opens).
  const draws = [];
  for (let i = 0; i < rounds; i++) {
    draws.push(
      await page.evaluate(() =>
        window.timedLoadTree((served) => (url, options) => served(url.replace(/since=\d+/, 'since='), options)),
      ),
    );
  }

  // Refreshing the tree when nothing changed: the changed rows since the
  // page's last reply (none), read and drawn.
  const refreshes = [];
  for (let i = 0; i < rounds; i++) {
    refreshes.push(await page.evaluate(() => window.timedLoadTree()));
  }

  // Of a refresh, the page's own part: the same (empty) changed rows' reply
  // served from memory, read, and the tree drawn.
  const pageRefreshes = await page.evaluate(async (count) => {
    const review = await import('/review.js');
    const served = window.fetch;
    let text = null;
    window.fetch = async (url, options) => {
      text ??= await (await served(url, options)).text();
      return new Response(text, { status: 200, headers: { 'Content-Type': 'application/json' } });
    };
    const spent = [];
    try {
      await review.loadTree();
      for (let i = 0; i < count; i++) {
        const start = performance.now();
        await review.loadTree();
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        spent.push(performance.now() - start);
      }
    } finally {
      window.fetch = served;
    }
    return spent;
  }, rounds);

  // The page's own part: a full reply served from memory, read and drawn.
  const pageDraws = [];
  for (let i = 0; i < rounds; i++) {
    pageDraws.push(
      await page.evaluate(async () => {
        const reply = await fetch('/api/navigation?since=', {
          headers: { Authorization: 'Bearer ' + sessionStorage.getItem('tarnel-token') },
        });
        const text = await reply.text();
        return window.timedLoadTree(
          () => async () => new Response(text, { status: 200, headers: { 'Content-Type': 'application/json' } }),
        );
      }),
    );
  }

  // Of the page's part, reading the reply's JSON alone.
  const parses = [];
  for (let i = 0; i < rounds; i++) {
    parses.push(
      await page.evaluate(async () => {
        const reply = await fetch('/api/navigation', {
          headers: { Authorization: 'Bearer ' + sessionStorage.getItem('tarnel-token') },
        });
        const text = await reply.text();
        const start = performance.now();
        JSON.parse(text);
        return performance.now() - start;
      }),
    );
  }

  // The navigation reply alone: the session's rows, their JSON and its reading.
  const fetches = [];
  for (let i = 0; i < rounds; i++) {
    fetches.push(
      await page.evaluate(async () => {
        const start = performance.now();
        const reply = await fetch('/api/navigation', {
          headers: { Authorization: 'Bearer ' + sessionStorage.getItem('tarnel-token') },
        });
        await reply.json();
        return performance.now() - start;
      }),
    );
  }

  // The changed rows' reply alone: the session's rows, comparing them with
  // the last reply's, and reading the (empty) reply.
  const deltas = await page.evaluate(async (count) => {
    const get = (since) =>
      fetch('/api/navigation?since=' + since, {
        headers: { Authorization: 'Bearer ' + sessionStorage.getItem('tarnel-token') },
      }).then((reply) => reply.json());
    let { Token } = await get('');
    const spent = [];
    for (let i = 0; i < count; i++) {
      const start = performance.now();
      ({ Token } = await get(Token));
      spent.push(performance.now() - start);
    }
    return spent;
  }, rounds);
  // The page's token no longer names the server's last reply: one full
  // reload before the decisions, so that they see what a page in use sees.
  await page.evaluate(async () => (await import('/review.js')).loadTree());

  // One decision: the take arrow of the first conflict, undone between rounds.
  const trips = [];
  for (let i = 0; i < rounds; i++) {
    trips.push(
      await page.evaluate(async (settled) => {
        const wait = new Function('return ' + settled)();
        const arrow = document.querySelector('#review .tree-row.current [data-take="remote"]');
        const start = performance.now();
        arrow.click();
        return wait(start);
      }, settledAfter.toString()),
    );
    await page.evaluate(async (settled) => {
      const wait = new Function('return ' + settled)();
      document.getElementById('undo').click();
      await wait(performance.now());
    }, settledAfter.toString());
  }
  const trip = Math.min(...trips) / 1000;

  // The same decision as a bare request, for the share of the page.
  const requests = [];
  for (let i = 0; i < rounds; i++) {
    requests.push(
      await page.evaluate(async () => {
        const id = document.querySelector('#review .tree-row.current').dataset.id;
        const post = (path, body) =>
          fetch('/api/' + path, {
            method: 'POST',
            headers: {
              Authorization: 'Bearer ' + sessionStorage.getItem('tarnel-token'),
              'Content-Type': 'application/json',
            },
            body: JSON.stringify(body),
          }).then((reply) => reply.json());
        const start = performance.now();
        await post('resolve', { ID: id, Choice: 'take-remote', XML: '' });
        const spent = performance.now() - start;
        await post('undo', {});
        return spent;
      }),
    );
  }
  const [total, bytes] = await page.evaluate(async () => {
    const reply = await fetch('/api/navigation', {
      headers: { Authorization: 'Bearer ' + sessionStorage.getItem('tarnel-token') },
    });
    const text = await reply.text();
    return [JSON.parse(text).length, text.length];
  });
  const fetchSeconds = Math.min(...fetches) / 1000;
  console.log(`review rows ${total} (navigation reply ${(bytes / 1048576).toFixed(1)} MiB), rows drawn ${rows}`);
  console.log(`  page open to tree drawn (compare included) ${openSeconds.toFixed(3)} s`);
  console.log(`  tree fetch + read + draw       ${(Math.min(...draws) / 1000).toFixed(3)} s (goal < 1)`);
  console.log(`    the page's part (JSON read, draw) ${(Math.min(...pageDraws) / 1000).toFixed(3)} s`);
  console.log(`      of which reading the JSON ${(Math.min(...parses) / 1000).toFixed(3)} s`);
  console.log(`    the navigation reply ${fetchSeconds.toFixed(3)} s (server, transfer, JSON read)`);
  console.log(`  tree refresh, nothing changed  ${(Math.min(...refreshes) / 1000).toFixed(3)} s`);
  console.log(`    the page's part (read, draw) ${(Math.min(...pageRefreshes) / 1000).toFixed(3)} s`);
  console.log(
    `    the changed rows' reply ${(Math.min(...deltas) / 1000).toFixed(3)} s (server rows and comparison, transfer, read)`,
  );
  console.log(`  bare Resolve                   ${bare.toFixed(3)} s`);
  console.log(`  POST resolve alone              ${(Math.min(...requests) / 1000).toFixed(3)} s`);
  console.log(`  decision round trip            ${trip.toFixed(3)} s  ratio ${(trip / bare).toFixed(2)} (goal <= 1.5)`);
} finally {
  await browser.close();
  child.kill('SIGTERM');
}
