// The canvas within the stage, the room between the texts, so that it
// never covers them: at the largest whole number of device pixels per
// lesson pixel that fits, centred, its corner on a device pixel, so that
// every lesson pixel is a square of whole device pixels. Browsers lay
// boxes out in fractions of a CSS pixel (1/64, 1/60) that few zooms turn
// into whole device pixels; a transform is not rounded so, so the canvas
// keeps its own size and the transform scales and places it. A stage too
// small for one device pixel each gets the picture shrunk to fit,
// smoothed. Returns the fit, which runs again by itself whenever the
// room or the device pixels change.
function fitPicture(canvas, stage) {
  function fit() {
    const ratio = window.devicePixelRatio || 1;
    const room = stage.getBoundingClientRect();
    const left = room.left + window.scrollX;
    const top = room.top + window.scrollY;
    const scale = Math.floor(Math.min(room.width * ratio / canvas.width, room.height * ratio / canvas.height));
    let zoom, x, y;
    if (scale >= 1) {
      // In device pixels: centred, and kept inside the stage.
      zoom = scale / ratio;
      const place = (start, free) => {
        const at = Math.round((start + free / 2) * ratio);
        return Math.min(Math.max(at, Math.ceil(start * ratio)), Math.floor((start + free) * ratio)) / ratio;
      };
      x = place(left, room.width - canvas.width * zoom);
      y = place(top, room.height - canvas.height * zoom);
    } else {
      zoom = Math.max(0, Math.min(room.width / canvas.width, room.height / canvas.height));
      x = left + (room.width - canvas.width * zoom) / 2;
      y = top + (room.height - canvas.height * zoom) / 2;
    }
    canvas.classList.toggle('shrunk', scale < 1);
    canvas.style.transform = `matrix(${zoom}, 0, 0, ${zoom}, ${x}, ${y})`;
  }
  new ResizeObserver(fit).observe(stage);
  window.addEventListener('resize', fit);
  // A zoom, or a move to a screen of other pixels, changes the device
  // pixels per CSS pixel, maybe with no resize. The canvas's own box stays
  // 640 x 400 CSS pixels, so its size in device pixels tells; a browser
  // that cannot tell that has the resolution query.
  try {
    new ResizeObserver(fit).observe(canvas, { box: 'device-pixel-content-box' });
  } catch {
    // fit() runs on the query's changes below all the same
  }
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
