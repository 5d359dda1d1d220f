// How every page learns of a change of the standings: at each event of /events (the server
// tells each change as it sees it, the event's data the standings' new ETag), and by polling
// while the stream is down or where the browser has no EventSource.
'use strict';

window.QuelmarLive = (() => {
  const STREAM_RETRY_MS = 5000; // a new event stream after one the server ended or refused

  // refresh(): fetches what is shown and draws it; resolves to the time to wait before the next
  // poll. shownTag(): the ETag of the standings shown. root.dataset.live says which way it
  // follows ("events" or "polling"), for the tests.
  function follow(root, refresh, shownTag) {
    let streaming = false;
    let pollTimer = null;

    function schedulePoll(ms) {
      window.clearTimeout(pollTimer);
      pollTimer = window.setTimeout(async () => {
        if (streaming) return;
        const wait = await refresh();
        if (!streaming) schedulePoll(wait);
      }, ms);
    }

    function listen() {
      if (typeof window.EventSource !== 'function') {
        root.dataset.live = 'polling';
        schedulePoll(0);
        return;
      }
      const source = new EventSource('/events');
      source.onopen = () => {
        streaming = true;
        root.dataset.live = 'events';
        window.clearTimeout(pollTimer);
      };
      // Each event is the standings' new tag: fetched unless it is the one shown.
      source.onmessage = (event) => {
        if (event.data !== shownTag()) refresh();
      };
      source.onerror = () => {
        streaming = false;
        root.dataset.live = 'polling';
        schedulePoll(0);
        // The browser reconnects by itself unless the server ended or refused the stream.
        if (source.readyState === EventSource.CLOSED) {
          window.setTimeout(listen, STREAM_RETRY_MS);
        }
      };
    }

    listen();
  }

  return { follow };
})();
