// A lesson.js with no program in it: the lesson's own frames (from the
// headless run) handed to the page through the hooks the program uses, the
// start at once, then after Enter each step's change 100 ms apart and the
// closing screen. Served in place of lesson.js, the page around the picture
// does all its visible work, and the program none of its own.
export function replayedFrames(palette, start, steps, closing) {
  // Each step as the pixels it changes: [index, colour, index, colour, ...].
  const changes = [];
  let before = start.pixels;
  for (const frame of [...steps, closing]) {
    const change = [];
    for (let i = 0; i < before.length; ++i) if (before[i] !== frame.pixels[i]) change.push(i, frame.pixels[i]);
    changes.push(change);
    before = frame.pixels;
  }
  return `(function () {
const palette = ${JSON.stringify(palette)};
const changes = ${JSON.stringify(changes)};
const colours = new Uint8Array(${JSON.stringify(Array.from(start.pixels))});
const rgba = new Uint8Array(640 * 400 * 4);
// The rows top .. bottom - 1, columns left .. right - 1, as RGBA.
function convert(top, bottom, left, right) {
  for (let y = top; y < bottom; ++y) {
    for (let x = left; x < right; ++x) {
      const c = palette[colours[y * 640 + x]], p = 4 * (y * 640 + x);
      rgba[p] = c >> 16; rgba[p + 1] = (c >> 8) & 255; rgba[p + 2] = c & 255; rgba[p + 3] = 255;
    }
  }
}
Module.calledRun = true;
convert(0, 400, 0, 640);
Module.lessonShow(rgba, 0, 400);
let step = 0;
Module.lessonWake = function () {
  Module.lessonWake = null;
  Module.lessonKeys.length = 0;
  const timer = setInterval(() => {
    const change = changes[step++];
    let left = 640, right = 0, top = 400, bottom = 0;
    for (let k = 0; k < change.length; k += 2) {
      const i = change[k], x = i % 640, y = (i - x) / 640;
      colours[i] = change[k + 1];
      left = Math.min(left, x); right = Math.max(right, x + 1);
      top = Math.min(top, y); bottom = Math.max(bottom, y + 1);
    }
    if (right > left) {
      convert(top, bottom, left, right);
      Module.lessonShow(rgba.subarray(top * 2560, bottom * 2560), top, bottom - top, left, right);
    }
    if (step === changes.length) clearInterval(timer);
  }, 100);
};
})();
`;
}
