// Figures of the panel page in Debian's Chromium: the idle simulator's CPU
// with the page open, the page's picture latency, and the pictures that
// reach its screen while the firmware refills the whole screen.  Printed,
// not judged.
//
//   node panel_page.bench.mjs SIMULATOR NODE_MODULES
import fs from "node:fs";
import { WIDTH, HEIGHT, sleep, until, state, start, stop, page, sim, ptyFd } from "./session.mjs";
import * as session from "./session.mjs";

const [simulator, modules] = process.argv.slice(2);

function cpuTicks(pid) {
  const f = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
  return Number(f[11]) + Number(f[12]);  // utime + stime
}

// Sends a command line from the terminal program; resolves when its prompt came.
async function ptyCommand(line) {
  const from = session.ptyText.length;
  fs.writeSync(ptyFd, line + "\r");
  await until(() => /[>!#]\r/.test(session.ptyText.slice(from)), `no prompt after "${line}"`, 30000, 1);
}

const canvasShows = (rgb) => page.waitForFunction((rgb) => {
  const c = document.getElementById("screen").getContext("2d");
  for (const [x, y] of [[0, 0], [799, 479], [400, 240]]) {
    const d = c.getImageData(x, y, 1, 1).data;
    if (((d[0] << 16) | (d[1] << 8) | d[2]).toString(16).padStart(6, "0") !== rgb) return false;
  }
  return true;
}, rgb, { polling: "raf", timeout: 30000 });

try {
  await start(simulator, modules);

  const hz = 100;  // USER_HZ
  await sleep(500);
  const t0 = Date.now(), c0 = cpuTicks(sim.pid);
  await sleep(5000);
  const cpu = (cpuTicks(sim.pid) - c0) / hz / ((Date.now() - t0) / 1000) * 100;
  console.log(`idle simulator with the page open: ${cpu.toFixed(1)} % of one core (goal under 5 %)`);

  const framesBefore = await page.evaluate(() => window.panel.frames);
  await sleep(1000);
  const still = (await page.evaluate(() => window.panel.frames)) - framesBefore;
  console.log(`pictures sent to the page in 1 s while the panel stands still: ${still}`);

  if (!(await state()).panel_power) {
    console.log("picture latency not measured: the firmware leaves the panel without power");
  } else {
    // A full-screen fill from the terminal program; the time from sending
    // the line until the page has drawn the picture.
    const results = [];
    for (const rgb of ["ff0000", "0000ff", "ffffff"]) {
      const start = performance.timeOrigin + performance.now();
      await ptyCommand(`r 0 0 ${WIDTH - 1} ${HEIGHT - 1} 1 ${rgb}`);
      await canvasShows(rgb);
      const drawn = await page.evaluate(() => performance.timeOrigin + window.panel.lastFrameAt);
      results.push(drawn - start);
    }
    console.log(`page picture latency after a full-screen fill command: ${results.map((r) => r.toFixed(0)).join(", ")} ms (goal under 100 ms)`);

    // The whole screen refilled again and again, as while drawing, each
    // fill in a colour of its own: with colours that come back, a look at
    // the board that falls after as many fills as make the colour it showed
    // last sees no change, and the rate would count that aliasing instead
    // of pictures.  An odd step through the RGB565 colours repeats none
    // within 65536 fills.
    const colour = (n) => {
      const c = (n * 0x9e37 + 0x1234) & 0xffff;
      const r = c >> 11, g = (c >> 5) & 63, b = c & 31;  // as the panel shows them
      return [r * 255 / 31, g * 255 / 63, b * 255 / 31].map((v) => Math.floor(v).toString(16).padStart(2, "0")).join("");
    };
    // A picture reaches the screen with the next animation frame; several
    // drawn between two frames show only the last.
    await page.evaluate(() => {
      window.benchShown = 0;
      let seen = window.panel.frames;
      const frame = () => {
        if (window.panel.frames !== seen) {
          seen = window.panel.frames;
          window.benchShown++;
        }
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    const counts = () => page.evaluate(() => [window.panel.frames, window.benchShown]);
    const published0 = (await state()).picture_generation;
    const [drawn0, shown0] = await counts();
    const t1 = Date.now();
    let fills = 0;
    for (; Date.now() - t1 < 3000; fills++)
      await ptyCommand(`r 0 0 ${WIDTH - 1} ${HEIGHT - 1} 1 ${colour(fills)}`);
    const seconds = (Date.now() - t1) / 1000;
    const stopped = performance.timeOrigin + performance.now();
    const [drawn1, shown1] = await counts();
    const published = ((await state()).picture_generation - published0) / seconds;
    // A page that takes pictures in more slowly than they come falls behind
    // (its socket holds them): how long after the last prompt it shows the
    // last fill.
    await canvasShows(colour(fills - 1));
    const behind = (await page.evaluate(() => performance.timeOrigin + window.panel.lastFrameAt)) - stopped;
    console.log(`whole screen refilled ${(fills / seconds).toFixed(0)} times a second: the board published ${published.toFixed(1)} pictures a second, ` +
      `the page drew ${((drawn1 - drawn0) / seconds).toFixed(1)} and showed the last fill ${Math.max(0, behind).toFixed(0)} ms after its prompt`);
    console.log(`pictures that reached the page's screen while the whole screen is refilled: ${((shown1 - shown0) / seconds).toFixed(1)} a second (goal at least 20)`);
  }
} finally {
  await stop();
}
