// The block editor's sound. The editor makes an audio context for every workspace it creates, its
// toolbox flyout and bin included, though only the main workspace ever plays; and each context
// starts the media framework and opens the sound device on the page's thread, which held the
// start-up back by some 60-100 ms. The editor gets a stand-in instead: the real context is made
// when a sound is first decoded or played, and the editor's first decodes wait until the page has
// started (`release`, which the start-up calls once its steps have run or one of them failed).
// Every workspace shares that one context: the editor closes its workspace's context when the
// workspace goes, but each real context keeps a decoder thread and descriptors of the web process
// for as long as it lives, so one per rebuild of the workspace (every change of language) would
// pile up. The shared context lives as long as the page, but runs only while a sound plays: a
// running context keeps the media framework's audio threads busy even in silence, tens of
// milliseconds of processor time a second, so it is suspended once its last sound has ended (and
// as soon as it is made); the editor resumes it before each sound, which takes a few milliseconds.
(function () {
  'use strict';
  const RealAudioContext = window.AudioContext;
  if (typeof RealAudioContext !== 'function') return;

  let released = false;
  const waiting = [];
  let shared = null;
  // The sounds made and not yet ended, and the resumes not yet answered: while either is above
  // none, a sound is about to play or playing.
  let sounding = 0;
  let resuming = 0;

  function sharedContext() {
    if (!shared) {
      shared = new RealAudioContext();
      goQuiet();
    }
    return shared;
  }

  function goQuiet() {
    if (shared && sounding === 0 && resuming === 0 && shared.state === 'running') {
      shared.suspend().catch(() => {});
    }
  }

  // A node that plays a sound counts as sounding from its making until it has ended.
  function sound(node) {
    sounding += 1;
    node.addEventListener('ended', () => {
      sounding -= 1;
      goQuiet();
    }, { once: true });
    return node;
  }

  class EditorAudioContext {
    context() {
      return sharedContext();
    }

    get state() {
      return shared ? shared.state : 'suspended';
    }

    get currentTime() {
      return shared ? shared.currentTime : 0;
    }

    get destination() {
      return this.context().destination;
    }

    decodeAudioData(data, onDecoded, onFailed) {
      const decode = () => this.context().decodeAudioData(data, onDecoded, onFailed);
      if (released) return decode();
      return new Promise((resolve, reject) => {
        waiting.push(() => decode().then(resolve, reject));
      });
    }

    // The editor makes its sound in the turn after the resume's answer; a resume that no sound
    // follows lets the context go quiet again.
    resume() {
      resuming += 1;
      const done = () => {
        resuming -= 1;
        setTimeout(goQuiet, 0);
      };
      return this.context().resume().then(done, (error) => {
        done();
        throw error;
      });
    }

    // The workspace that goes lets go of the context; the others still play through it.
    close() {
      return Promise.resolve();
    }

    createBufferSource() {
      return sound(this.context().createBufferSource());
    }

    createGain() {
      return this.context().createGain();
    }

    createOscillator() {
      return sound(this.context().createOscillator());
    }
  }

  function release() {
    if (released) return;
    released = true;
    for (const decode of waiting.splice(0)) decode();
  }

  // It stands in for the members the editor uses.
  window.AudioContext = /** @type {typeof AudioContext} */ (/** @type {unknown} */ (EditorAudioContext));
  window.editorAudio = { release };
})();
