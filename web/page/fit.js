// The picture: the lesson's frame as last shown, kept at its own size, and
// the canvas, which holds it at the size it is shown, one canvas pixel a
// device pixel, so that the browser does not resample it again.
// Uses: nothing from other parts.
// Gives: picturePainter, fitPicture.

const LESSON_WIDTH = 640;
const LESSON_HEIGHT = 400;

// Along one side of `device` pixels showing `lesson` pixels (device >=
// lesson): for each device pixel, the first lesson pixel it covers and that
// pixel's share of it in 256ths; the rest of it is the next lesson pixel's.
// A device pixel is never wider than a lesson pixel, so it covers two at
// most. Counted in whole numbers, so that a whole multiple gives shares of
// 256 only.
function coverage(lesson, device) {
  const first = new Int32Array(device);
  const share = new Int32Array(device);
  for (let d = 0; d < device; ++d) {
    const i = Math.floor((d * lesson) / device);
    first[d] = i;
    // In units of 1/device lesson pixels: the device pixel spans
    // d * lesson .. (d + 1) * lesson, its first lesson pixel ends at
    // (i + 1) * device.
    const end = (i + 1) * device;
    share[d] = (d + 1) * lesson <= end ? 256 : Math.round((256 * (end - d * lesson)) / lesson);
  }
  return { first, share };
}

// Two opaque RGBA colours (as little-endian words) mixed, `w` 256ths of the first.
function mix(a, b, w) {
  const v = 256 - w;
  return ((((a & 0xff00ff) * w + (b & 0xff00ff) * v + 0x800080) >>> 8) & 0xff00ff) |
    ((((a & 0xff00) * w + (b & 0xff00) * v + 0x8000) >>> 8) & 0xff00) | 0xff000000;
}

// Paints the lesson's frame on `canvas` at `width` x `height` canvas pixels
// by area: a canvas pixel inside one lesson pixel has its colour, one across
// a boundary the lesson pixels' colours weighted by the share of it each
// covers, so that a line one lesson pixel wide has the same ink wherever it
// stands. At a whole multiple that is each lesson pixel as a square. A
// canvas of the lesson's own size takes the frame as it is.
function picturePainter(canvas) {
  const context = canvas.getContext('2d', { alpha: false });
  const frame = new ImageData(LESSON_WIDTH, LESSON_HEIGHT);
  const lesson = new Uint32Array(frame.data.buffer);
  lesson.fill(0xff000000);
  let shown = frame, out = lesson, across = null, down = null, band = new Uint32Array(0);

  // The canvas pixels that show lesson rows top .. bottom - 1 and columns
  // left .. right - 1, painted anew.
  function paint(top, bottom, left, right) {
    const width = canvas.width, height = canvas.height;
    if (shown === frame) {
      context.putImageData(frame, 0, 0, left, top, right - left, bottom - top);
      return;
    }
    const y0 = Math.floor((top * height) / LESSON_HEIGHT);
    const y1 = Math.ceil((bottom * height) / LESSON_HEIGHT);
    const x0 = Math.floor((left * width) / LESSON_WIDTH);
    const x1 = Math.ceil((right * width) / LESSON_WIDTH);
    const span = x1 - x0;
    // Each lesson row those canvas rows touch, scaled across once.
    const from = down.first[y0];
    const to = Math.min(LESSON_HEIGHT, down.first[y1 - 1] + 2);
    if (band.length < (to - from) * span) band = new Uint32Array((to - from) * width);
    const { first, share } = across;
    for (let r = from; r < to; ++r) {
      const src = r * LESSON_WIDTH, dst = (r - from) * span - x0;
      for (let x = x0; x < x1; ++x) {
        const w = share[x], a = lesson[src + first[x]];
        band[dst + x] = w === 256 ? a : mix(a, lesson[src + first[x] + 1], w);
      }
    }
    for (let y = y0; y < y1; ++y) {
      const w = down.share[y], a = (down.first[y] - from) * span, at = y * width + x0;
      if (w === 256) {
        out.set(band.subarray(a, a + span), at);
      } else {
        for (let x = 0; x < span; ++x) out[at + x] = mix(band[a + x], band[a + span + x], w);
      }
    }
    context.putImageData(shown, 0, 0, x0, y0, span, y1 - y0);
  }

  return {
    // The lesson's frame as last shown, RGBA.
    frame,
    // The lesson's rows top .. top + rows - 1 as RGBA, of which columns
    // left .. right - 1 changed (the program knows which): only that
    // rectangle is painted anew; most frames change a little of a few rows.
    // The whole frame without top and rows; the rows whole without left
    // and right.
    show(pixels, top = 0, rows = pixels.length / (LESSON_WIDTH * 4), left = 0, right = LESSON_WIDTH) {
      frame.data.set(pixels.subarray(0, rows * LESSON_WIDTH * 4), top * LESSON_WIDTH * 4);
      const l = Math.max(0, left), r = Math.min(LESSON_WIDTH, right);
      if (rows > 0 && r > l) paint(top, top + rows, l, r);
    },
    // The canvas at width x height; the picture painted anew only when that
    // is a new size.
    size(width, height) {
      if (width === canvas.width && height === canvas.height) return;
      canvas.width = width;
      canvas.height = height;
      if (width === LESSON_WIDTH && height === LESSON_HEIGHT) {
        shown = frame;
        out = lesson;
      } else {
        shown = context.createImageData(width, height);
        out = new Uint32Array(shown.data.buffer);
        across = coverage(LESSON_WIDTH, width);
        down = coverage(LESSON_HEIGHT, height);
      }
      paint(0, LESSON_HEIGHT, 0, LESSON_WIDTH);
    },
  };
}

// The picture's box in a room of w x h device pixels, as the window has
// it: the largest box of the lesson's shape, at least the lesson's size in
// steps of 8 x 5 device pixels, so that the shape is exact (the same scale
// across as down), smaller to the device pixel; where the largest whole
// scale gives at least 90 % of that box's width, that scale (scale >= 1)
// instead, else the box, scaled by area (scale 0; shrunk where it is
// narrower than the lesson). Centred, its corner at x, y in the room.
function pictureBox(w, h) {
  const steps = Math.min(Math.floor(w / 8), Math.floor(h / 5));
  let width, height;
  if (steps * 8 >= LESSON_WIDTH) {
    width = steps * 8;
    height = steps * 5;
  } else if (w * LESSON_HEIGHT <= h * LESSON_WIDTH) {
    // Shrunk: the lesson's shape to the device pixel.
    width = Math.max(1, w);
    height = Math.max(1, Math.floor((w * LESSON_HEIGHT) / LESSON_WIDTH));
  } else {
    height = Math.max(1, h);
    width = Math.max(1, Math.floor((h * LESSON_WIDTH) / LESSON_HEIGHT));
  }
  let scale = Math.max(0, Math.min(Math.floor(w / LESSON_WIDTH), Math.floor(h / LESSON_HEIGHT)));
  if (scale >= 1 && 10 * scale * LESSON_WIDTH >= 9 * width) {
    width = scale * LESSON_WIDTH;
    height = scale * LESSON_HEIGHT;
  } else {
    scale = 0;
  }
  return { scale, x: Math.floor((w - width) / 2), y: Math.floor((h - height) / 2), width, height };
}

// The picture in the stage, the room between the title and the key line:
// pictureBox in the device pixels wholly inside the stage. A stage too
// small for one device pixel each gets the frame itself shrunk, smoothed,
// to fill it one way. The canvas keeps its own size in CSS pixels (a
// transform places and scales it: browsers lay boxes out in fractions of
// a CSS pixel, which few zooms turn into whole device pixels, and a
// transform is not rounded so).
//
// Where the texts take more than a quarter of the window's height (a large
// zoom, a short window), leave less than the lesson's own width between
// them, and the picture would be more than a tenth wider on its own, it
// has the window's height to itself, and the texts follow below it: a zoom
// makes the texts larger, not the picture smaller; a frame that holds the
// picture at its own size between the texts keeps them in sight.
// Returns the fit, which runs again by itself whenever the room or the
// device pixels change.
function fitPicture(canvas, stage, painter) {
  const root = document.documentElement;
  const texts = [document.querySelector('body > header'), document.getElementById('foot')];
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const high = window.innerHeight;
    const wide = root.clientWidth;
    const taken = texts.reduce((sum, el) => {
      if (!el || !el.getClientRects().length) return sum;
      const style = getComputedStyle(el);
      return sum + el.getBoundingClientRect().height + parseFloat(style.marginTop) + parseFloat(style.marginBottom);
    }, 0);
    const between = Math.min(wide, (high - taken) * 1.6);
    const alone = Math.min(wide, high * 1.6);
    root.classList.toggle('alone', taken > high / 4 && between < LESSON_WIDTH && alone > between * 1.1);

    const room = stage.getBoundingClientRect();
    const left = room.left + window.scrollX;
    const top = room.top + window.scrollY;
    // The stage's device pixels: those wholly inside it (a hair of
    // rounding forgiven).
    const x0 = Math.ceil(left * ratio - 1e-6), y0 = Math.ceil(top * ratio - 1e-6);
    const x1 = Math.floor((left + room.width) * ratio + 1e-6), y1 = Math.floor((top + room.height) * ratio + 1e-6);
    const box = pictureBox(Math.max(0, x1 - x0), Math.max(0, y1 - y0));
    const shrunk = box.width < LESSON_WIDTH;
    let width, height, zoom, x, y;
    if (!shrunk) {
      width = box.width;
      height = box.height;
      zoom = 1 / ratio;
      x = (x0 + box.x) / ratio;
      y = (y0 + box.y) / ratio;
    } else {
      width = LESSON_WIDTH;
      height = LESSON_HEIGHT;
      zoom = Math.max(0, Math.min(room.width / width, room.height / height));
      x = left + (room.width - width * zoom) / 2;
      y = top + (room.height - height * zoom) / 2;
    }
    painter.size(width, height);
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
    canvas.classList.toggle('shrunk', shrunk);
    canvas.style.transform = `matrix(${zoom}, 0, 0, ${zoom}, ${x}, ${y})`;
  }
  // A fit may change the stage's size (the picture alone or not); done from
  // within the observer's round, that would be a loop the browser reports
  // as an error, so the observers fit at the next frame.
  let queued = false;
  const soon = () => {
    if (queued) return;
    queued = true;
    requestAnimationFrame(() => {
      queued = false;
      fit();
    });
  };
  const watch = new ResizeObserver(soon);
  watch.observe(stage);
  watch.observe(document.getElementById('foot') || stage);
  window.addEventListener('resize', fit);
  // A zoom, or a move to a screen of other pixels, changes the device
  // pixels per CSS pixel, maybe with no resize: the resolution query tells.
  function watchZoom() {
    matchMedia(`(resolution: ${window.devicePixelRatio || 1}dppx)`).addEventListener('change', () => {
      fit();
      watchZoom();
    }, { once: true });
  }
  watchZoom();
  fit();
  return fit;
}
