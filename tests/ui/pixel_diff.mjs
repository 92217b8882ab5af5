// Compares two PNG images pixel by pixel, decoded by the browser. A pixel differs when one of its channels
// differs by more than `tolerance`: Chromium's rasteriser rounds the anti-aliased edge of a rounded corner
// one step either way from run to run (seen under load: 26 pixels at the right corners of the running notice
// and the Update button, each channel off by 1), while a moved edge or a changed colour differs by far more.
export async function pixelDiff(page, a, b, tolerance = 2) {
  return page.evaluate(async ([x, y, tolerance]) => {
    const decode = async (b64) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      return { width: bitmap.width, height: bitmap.height, data: context.getImageData(0, 0, bitmap.width, bitmap.height).data };
    };
    const [p, q] = [await decode(x), await decode(y)];
    if (p.width !== q.width || p.height !== q.height) return { size: [[p.width, p.height], [q.width, q.height]], pixels: -1 };
    let pixels = 0;
    let box = null;
    for (let i = 0; i < p.data.length; i += 4) {
      let same = true;
      for (let c = 0; c < 4; c++) same &&= Math.abs(p.data[i + c] - q.data[i + c]) <= tolerance;
      if (same) continue;
      pixels++;
      const px = (i / 4) % p.width;
      const py = Math.floor(i / 4 / p.width);
      box = box ? [Math.min(box[0], px), Math.min(box[1], py), Math.max(box[2], px), Math.max(box[3], py)] : [px, py, px, py];
    }
    return { pixels, box };
  }, [a.toString('base64'), b.toString('base64'), tolerance]);
}
