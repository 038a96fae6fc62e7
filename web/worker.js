// The page's worker: a visitor's TIFF or HEIC, which browsers do not show, decoded and fitted
// to the window by the desktop's own decoders (ripples_worker.js and .wasm, loaded only when
// such a picture is chosen), off the page's own thread. Given the File, it mounts it to be read
// a piece at a time as the decoder asks, never whole, and answers with the window's picture
// ({ pixels }, 500 x 300 of red, green, blue and alpha) or the one line that says why it cannot
// be shown ({ why }).
var ready = new Promise(function (resolve) {
  self.Module = { onRuntimeInitialized: resolve, print: function () {}, printErr: function () {} };
});
importScripts("ripples_worker.js");

self.onmessage = function (event) {
  var file = event.data;
  ready.then(function () {
    var folder = "/visitor";
    Module.FS.mkdir(folder);
    Module.FS.mount(Module.WORKERFS, { files: [file] }, folder);
    var why = Module.ccall("ripples_decode", "string", ["string"], [folder + "/" + file.name]);
    if (why) return postMessage({ why: why });
    var pixels = Module.HEAPU8.slice(Module._ripples_decoded(), Module._ripples_decoded() + 500 * 300 * 4);
    postMessage({ pixels: pixels }, [pixels.buffer]);
  }).catch(function (error) {
    postMessage({ fault: String(error) });
  });
};
