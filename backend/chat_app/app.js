// The company chat as the native messenger drives it: the page holds the chat session, publishes
// its state as snapshots and answers commands; it talks to the application only through
// window.morvaneNative.callHandler(name, argument), which the application injects.
(function () {
  'use strict';

  var SYNC_INTERVAL_MS = 1500;
  var FAILURES_BEFORE_GIVING_UP = 5;
  var MAX_PENDING_FILES = 5;
  var SAVE_BLOCK_BYTES = 65536;

  var query = new URLSearchParams(window.location.search);
  var channel = window.location.hash.replace(/^#/, '');
  document.body.classList.add(query.get('theme') === 'dark' ? 'dark' : 'light');
  if (query.get('ui') === 'messenger') document.body.classList.add('native-ui');

  var state = {
    accessToken: '',
    ownId: '',
    ticket: false,    // a ticket's thread: its one room, opened at once
    names: {},        // user id -> name, the user included
    colleagues: [],   // [{id, name}]
    features: {},
    admin: false,
    rooms: [],
    messages: {},     // room id -> [messages], oldest first
    board: [],
    sending: [],      // messages on their way: {roomId, text, transaction, time}
    since: '0',
    selected: '',
    view: 'chat',
    files: [],        // pending attachments: {name, mime} with the blob, or the id of one the chat server holds
    upload: null,     // the attachment arriving in slices
    recorder: null,
    audio: null,
    previewUrl: '',
    failures: 0,
    stopped: false,
    published: ''
  };

  function post(message) {
    message.channel = channel;
    return window.morvaneNative.callHandler('morvaneChat', message);
  }

  function refusal(text) {
    var error = new Error(text);
    error.shown = true;
    return error;
  }

  function roomById(roomId) {
    for (var i = 0; i < state.rooms.length; i++) {
      if (state.rooms[i].id === roomId) return state.rooms[i];
    }
    return null;
  }

  function roomName(room) {
    if (room.kind === 'group') return room.name;
    if (room.kind === 'ticket') return 'Assistenza clienti';
    for (var i = 0; i < room.members.length; i++) {
      if (room.members[i] !== state.ownId) return state.names[room.members[i]] || '';
    }
    return '';
  }

  function shownMessage(m) {
    return {
      id: m.id, roomId: m.roomId, sender: state.names[m.sender] || '', text: m.text, time: m.time,
      mine: m.sender === state.ownId, pending: false,
      files: (m.files || []).map(function (f, index) { return { name: f.name, mime: f.mime, index: index }; })
    };
  }

  function snapshot() {
    var onBoard = state.view === 'board';
    var messages;
    if (onBoard) {
      messages = state.board.map(shownMessage);
    } else {
      messages = (state.messages[state.selected] || []).map(shownMessage);
      state.sending.forEach(function (s) {
        if (s.roomId !== state.selected) return;
        messages.push({ id: 'pending-' + s.transaction, roomId: s.roomId, sender: state.names[state.ownId] || '',
                        text: s.text, time: s.time, mine: true, pending: true, files: [] });
      });
    }
    var room = roomById(state.selected);
    return {
      selected: room ? state.selected : '',
      features: {
        'chat.send': state.features['chat.send'] === true,
        'board.view': state.features['board.view'] === true,
        'board.publish': state.features['board.publish'] === true
      },
      rooms: state.rooms.map(function (r) {
        return { id: r.id, name: roomName(r), preview: (r.preview || '').slice(0, 80), unread: r.unread };
      }),
      title: room ? roomName(room) : '',
      messages: messages,
      files: state.files.map(function (f) { return { name: f.name }; }),
      members: state.colleagues.slice(),
      board: onBoard,
      admin: state.admin,
      // This chat keeps no device keys: nothing to link or recover.
      manualKeys: false,
      recording: state.recorder !== null,
      ticket: state.ticket
    };
  }

  function publish(force) {
    var data = snapshot();
    var text = JSON.stringify(data);
    if (!force && text === state.published) return Promise.resolve();
    state.published = text;
    return post({ type: 'morvane.snapshot', data: data });
  }

  function setStatus(text) {
    document.getElementById('status').textContent = text;
  }

  function fail() {
    if (state.stopped) return;
    state.stopped = true;
    setStatus('Collegamento interrotto.');
    post({ type: 'morvane.failure' });
  }

  function request(method, path, body, contentType) {
    var headers = {};
    if (contentType) headers['Content-Type'] = contentType;
    if (state.accessToken) headers.Authorization = 'Bearer ' + state.accessToken;
    return fetch(path, { method: method, headers: headers, body: body, credentials: 'omit', redirect: 'error',
                         cache: 'no-store' })
      .then(function (response) {
        if (response.status === 401) {
          var denied = new Error('denied');
          denied.final = true;
          fail();
          throw denied;
        }
        if (response.status === 403) throw refusal('Operazione non consentita.');
        if (!response.ok) throw refusal('Operazione non riuscita.');
        return response;
      });
  }

  function api(method, path, body) {
    return request(method, path, body ? JSON.stringify(body) : undefined, 'application/json')
      .then(function (response) { return response.json(); });
  }

  function merge(answer) {
    state.features = answer.features || {};
    state.admin = answer.admin === true;
    state.rooms = answer.rooms || [];
    state.board = answer.board || [];
    (answer.messages || []).forEach(function (m) {
      var list = state.messages[m.roomId] || (state.messages[m.roomId] = []);
      if (list.some(function (known) { return known.id === m.id; })) return;
      list.push(m);
      state.sending = state.sending.filter(function (s) { return s.transaction !== m.transaction; });
    });
    // A room deleted for this member keeps its older messages out.
    state.rooms.forEach(function (r) {
      var list = state.messages[r.id];
      if (list && r.hiddenUpTo > 0) state.messages[r.id] = list.filter(function (m) { return m.id > r.hiddenUpTo; });
    });
    if (!roomById(state.selected)) state.selected = '';
    if (state.view === 'board' && state.features['board.view'] !== true) state.view = 'chat';
    state.since = answer.next || state.since;
  }

  function syncOnce() {
    return api('GET', '/chat/v1/state?since=' + encodeURIComponent(state.since)).then(merge).then(readOpenRoom);
  }

  // The conversation on screen is read: its count follows what the user has before him (a
  // ticket's thread opens with its room chosen, and messages arrive while a room is open).
  function readOpenRoom() {
    var room = state.view === 'chat' ? roomById(state.selected) : null;
    if (!room || !(room.unread > 0)) return undefined;
    return api('POST', '/chat/v1/read', { roomId: room.id }).then(function () { room.unread = 0; });
  }

  function syncLoop() {
    if (state.stopped) return;
    syncOnce().then(function () {
      var recovered = state.failures > 0;
      state.failures = 0;
      return publish(recovered);
    }).catch(function (error) {
      if (error.final || ++state.failures >= FAILURES_BEFORE_GIVING_UP) return fail();
      if (state.failures === 1) {
        state.published = '';
        return post({ type: 'morvane.reconnecting' });
      }
    }).then(function () {
      window.setTimeout(syncLoop, SYNC_INTERVAL_MS);
    });
  }

  function answer(id, data, error) {
    var message = { type: 'morvane.result', id: id };
    if (error) message.error = error; else message.data = data || {};
    return post(message);
  }

  function afterChange() {
    return syncOnce().then(function () { return publish(false); }).then(function () { return {}; });
  }

  function findMessage(args) {
    var list = args.roomId && state.messages[args.roomId] ? state.messages[args.roomId] : state.board;
    for (var i = 0; i < list.length; i++) {
      if (list[i].id === args.eventId) {
        var file = (list[i].files || [])[args.index];
        if (file) return file;
      }
    }
    throw refusal('Allegato non trovato.');
  }

  function fetchAttachment(args) {
    var file = findMessage(args);
    return request('GET', '/chat/v1/attachment?id=' + encodeURIComponent(file.id)).then(function (response) {
      return response.blob();
    }).then(function (blob) {
      return { file: file, blob: new Blob([blob], { type: file.mime }) };
    });
  }

  function bytesToBase64(bytes) {
    var text = '';
    for (var i = 0; i < bytes.length; i += 8192) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 8192));
    return btoa(text);
  }

  function base64ToBytes(data) {
    var text = atob(data);
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
  }

  function files(operation, extra) {
    var message = { operation: operation, channel: channel };
    Object.keys(extra || {}).forEach(function (key) { message[key] = extra[key]; });
    return window.morvaneNative.callHandler('morvaneFiles', message).then(function (reply) {
      if (!reply || reply.error) throw refusal('Salvataggio non riuscito.');
      return reply;
    });
  }

  // Through the application's save dialog, in blocks.
  function save(args) {
    return fetchAttachment(args).then(function (found) {
      return found.blob.arrayBuffer().then(function (buffer) {
        var bytes = new Uint8Array(buffer);
        var chain = files('begin', { name: found.file.name, size: bytes.length });
        for (var offset = 0; offset < bytes.length; offset += SAVE_BLOCK_BYTES) {
          (function (start) {
            chain = chain.then(function () {
              return files('chunk', { offset: start, data: bytesToBase64(bytes.subarray(start, start + SAVE_BLOCK_BYTES)) });
            });
          })(offset);
        }
        return chain.then(function () { return files('save'); }).then(function () { return {}; });
      });
    });
  }

  function closePreview() {
    var section = document.getElementById('preview');
    section.hidden = true;
    document.getElementById('preview-body').textContent = '';
    if (state.previewUrl) URL.revokeObjectURL(state.previewUrl);
    state.previewUrl = '';
  }

  function preview(args) {
    return fetchAttachment(args).then(function (found) {
      closePreview();
      var body = document.getElementById('preview-body');
      document.getElementById('preview-name').textContent = found.file.name;
      var mime = found.file.mime || '';
      if (mime.indexOf('text/') === 0) {
        return found.blob.text().then(function (text) {
          var pre = document.createElement('pre');
          pre.textContent = text;
          body.appendChild(pre);
          document.getElementById('preview').hidden = false;
          return post({ type: 'morvane.overlay', visible: true });
        });
      }
      state.previewUrl = URL.createObjectURL(found.blob);
      var element;
      if (mime.indexOf('image/') === 0) {
        element = document.createElement('img');
        element.alt = found.file.name;
      } else if (mime.indexOf('video/') === 0) {
        element = document.createElement('video');
        element.controls = true;
      } else {
        element = document.createElement('p');
        element.textContent = 'Anteprima non disponibile: usa "Salva allegato".';
      }
      if (element.tagName !== 'P') element.src = state.previewUrl;
      body.appendChild(element);
      document.getElementById('preview').hidden = false;
      return post({ type: 'morvane.overlay', visible: true });
    }).then(function () { return {}; });
  }

  function play(args) {
    return fetchAttachment(args).then(function (found) {
      if (state.audio) {
        state.audio.pause();
        URL.revokeObjectURL(state.audio.src);
      }
      state.audio = new Audio(URL.createObjectURL(found.blob));
      return state.audio.play();
    }).then(function () { return {}; });
  }

  function record() {
    if (state.recorder) return Promise.resolve({});
    if (!navigator.mediaDevices || typeof MediaRecorder === 'undefined') {
      return Promise.reject(refusal('Registrazione non disponibile.'));
    }
    if (state.files.length >= MAX_PENDING_FILES) return Promise.reject(refusal('Massimo 5 allegati per messaggio.'));
    return navigator.mediaDevices.getUserMedia({ audio: true }).then(function (stream) {
      var parts = [];
      var recorder = new MediaRecorder(stream);
      recorder.ondataavailable = function (event) { if (event.data.size > 0) parts.push(event.data); };
      recorder.onstop = function () {
        stream.getTracks().forEach(function (track) { track.stop(); });
        var blob = new Blob(parts, { type: 'audio/webm' });
        if (blob.size > 0 && state.files.length < MAX_PENDING_FILES) {
          var stamp = new Date().toISOString().replace(/[:.]/g, '-');
          state.files.push({ name: 'vocale-' + stamp + '.webm', mime: 'audio/webm', blob: blob });
        }
        publish(false);
      };
      state.recorder = recorder;
      recorder.start();
      return publish(false).then(function () { return {}; });
    }, function () {
      throw refusal('Microfono non disponibile.');
    });
  }

  function stopRecord() {
    if (state.recorder) {
      state.recorder.stop();
      state.recorder = null;
    }
    return publish(false).then(function () { return {}; });
  }

  function attachBegin(args) {
    if (state.files.length >= MAX_PENDING_FILES) throw refusal('Massimo 5 allegati per messaggio.');
    if (typeof args.name !== 'string' || args.name === '' || typeof args.mime !== 'string'
        || typeof args.size !== 'number' || args.size <= 0) throw refusal('Allegato non valido.');
    state.upload = { name: args.name, mime: args.mime, size: args.size, parts: [], received: 0 };
    // The application may send the file to the chat server itself, on this session, and finish
    // with its id: no slice then passes through this page.
    return { uploadToken: state.accessToken };
  }

  function attachChunk(args) {
    var upload = state.upload;
    if (!upload || args.offset !== upload.received || typeof args.data !== 'string') throw refusal('Allegato non valido.');
    var bytes = base64ToBytes(args.data);
    if (bytes.length === 0 || bytes.length > 65536 || upload.received + bytes.length > upload.size) {
      throw refusal('Allegato non valido.');
    }
    upload.parts.push(bytes);
    upload.received += bytes.length;
    return {};
  }

  function attachFinish(args) {
    var upload = state.upload;
    state.upload = null;
    if (upload && upload.received === 0 && typeof args.id === 'number' && args.id > 0) {
      state.files.push({ name: upload.name, mime: upload.mime, id: args.id });
      return publish(false).then(function () { return {}; });
    }
    if (!upload || upload.received !== upload.size) throw refusal('Allegato incompleto.');
    state.files.push({ name: upload.name, mime: upload.mime, blob: new Blob(upload.parts, { type: upload.mime }) });
    return publish(false).then(function () { return {}; });
  }

  function uploadPending() {
    var ids = [];
    var chain = Promise.resolve();
    state.files.forEach(function (file) {
      if (typeof file.id === 'number') {
        chain = chain.then(function () { ids.push(file.id); });
        return;
      }
      chain = chain.then(function () {
        return request('POST', '/chat/v1/upload?name=' + encodeURIComponent(file.name) + '&mime='
                       + encodeURIComponent(file.mime), file.blob, 'application/octet-stream')
          .then(function (response) { return response.json(); })
          .then(function (answer) { ids.push(answer.id); });
      });
    });
    return chain.then(function () { return ids; });
  }

  function send(args) {
    var room = roomById(state.selected);
    if (!room) return Promise.reject(refusal('Nessuna conversazione aperta.'));
    var text = typeof args.text === 'string' ? args.text : '';
    if (text.trim() === '' && state.files.length === 0) return Promise.reject(refusal('Messaggio vuoto.'));
    var transaction = typeof args.transaction === 'string' && args.transaction !== '' ? args.transaction
      : String(Date.now()) + Math.random().toString(36).slice(2);
    var pending = { roomId: room.id, text: text, transaction: transaction, time: Date.now() };
    state.sending.push(pending);
    publish(false);
    return uploadPending().then(function (ids) {
      return api('POST', '/chat/v1/send', { roomId: room.id, text: text, transaction: transaction, files: ids });
    }).then(function () {
      state.files = [];
      return afterChange();
    }, function (error) {
      state.sending = state.sending.filter(function (s) { return s !== pending; });
      publish(false);
      throw error;
    });
  }

  function printLines(roomId) {
    var room = roomById(roomId);
    if (!room) throw refusal('Conversazione non trovata.');
    var lines = (state.messages[roomId] || []).map(function (m) {
      var when = new Date(m.time);
      var pad = function (n) { return (n < 10 ? '0' : '') + n; };
      var stamp = pad(when.getDate()) + '/' + pad(when.getMonth() + 1) + '/' + when.getFullYear() + ' '
        + pad(when.getHours()) + ':' + pad(when.getMinutes());
      var names = (m.files || []).map(function (f) { return f.name; }).join(', ');
      return stamp + ' - ' + (state.names[m.sender] || '') + ': ' + m.text + (names ? ' [' + names + ']' : '');
    });
    return { title: roomName(room), lines: lines };
  }

  function perform(command) {
    var args = command.args || {};
    switch (command.action) {
    case 'select': {
      var roomId = typeof args.roomId === 'string' ? args.roomId : '';
      if (roomId !== '' && !roomById(roomId)) return Promise.reject(refusal('Conversazione non trovata.'));
      state.selected = roomId;
      state.view = 'chat';
      if (roomId === '') return publish(false).then(function () { return {}; });
      return api('POST', '/chat/v1/read', { roomId: roomId }).then(afterChange);
    }
    case 'view':
      if (args.view === 'board' && state.features['board.view'] !== true) {
        return Promise.reject(refusal('Operazione non consentita.'));
      }
      state.view = args.view === 'board' ? 'board' : 'chat';
      return publish(false).then(function () { return {}; });
    case 'send':
      return send(args);
    case 'publish':
      if (typeof args.text !== 'string' || args.text.trim() === '') return Promise.reject(refusal('Avviso vuoto.'));
      return api('POST', '/chat/v1/publish', { text: args.text, transaction: args.transaction }).then(afterChange);
    case 'delete':
      return api('POST', '/chat/v1/delete', { roomId: args.roomId }).then(function () {
        delete state.messages[args.roomId];
        if (state.selected === args.roomId) state.selected = '';
        return afterChange();
      });
    case 'clearBoard':
      return api('POST', '/chat/v1/clear-board', {}).then(afterChange);
    case 'print':
      return Promise.resolve(printLines(args.roomId));
    case 'open':
      return api('POST', '/chat/v1/open', args.name === undefined ? { members: args.members }
        : { members: args.members, name: args.name }).then(function (opened) {
        return syncOnce().then(function () {
          state.selected = opened.roomId;
          state.view = 'chat';
          return publish(false);
        });
      }).then(function () { return {}; });
    case 'older': {
      var list = state.messages[state.selected];
      if (!state.selected || !list || list.length === 0) return Promise.resolve({});
      return api('GET', '/chat/v1/messages?roomId=' + encodeURIComponent(state.selected) + '&before=' + list[0].id)
        .then(function (answer) {
          var known = state.messages[state.selected] || [];
          state.messages[state.selected] = (answer.messages || []).filter(function (m) {
            return !known.some(function (k) { return k.id === m.id; });
          }).concat(known);
          return publish(false);
        }).then(function () { return {}; });
    }
    case 'ack':
      return api('POST', '/chat/v1/ack', { eventId: args.eventId }).then(afterChange);
    case 'play':
      return play(args);
    case 'pause':
      if (state.audio) state.audio.pause();
      return Promise.resolve({});
    case 'preview':
      return preview(args);
    case 'closePreview':
      closePreview();
      return post({ type: 'morvane.overlay', visible: false }).then(function () { return {}; });
    case 'save':
      return save(args);
    case 'record':
      return record();
    case 'stopRecord':
      return stopRecord();
    case 'removeFile':
      if (typeof args.index !== 'number' || !state.files[args.index]) return Promise.reject(refusal('Allegato non trovato.'));
      state.files.splice(args.index, 1);
      return publish(false).then(function () { return {}; });
    case 'attachBegin':
      return Promise.resolve().then(function () { return attachBegin(args); });
    case 'attachChunk':
      return Promise.resolve().then(function () { return attachChunk(args); });
    case 'attachFinish':
      return Promise.resolve().then(function () { return attachFinish(args); });
    case 'attachCancel':
      state.upload = null;
      return Promise.resolve({});
    }
    return Promise.reject(refusal('Comando non disponibile.'));
  }

  window.addEventListener('morvane.search', function (event) {
    var command = event.detail;
    if (!command || command.type !== 'morvane.command' || command.channel !== channel || typeof command.id !== 'string') return;
    if (state.stopped || !state.accessToken) {
      answer(command.id, null, 'Chat non pronta.');
      return;
    }
    perform(command).then(function (data) {
      return answer(command.id, data);
    }, function (error) {
      return answer(command.id, null, error.shown ? error.message : 'Comando non riuscito.');
    });
  });

  function start() {
    window.morvaneNative.callHandler('morvaneAuthorize', { type: 'morvane.authorize', channel: channel, participants: [] })
      .then(function (reply) {
        if (!reply || reply.type !== 'morvane.grant' || reply.channel !== channel || !reply.grant) throw new Error('no grant');
        var grant = reply.grant;
        var ownHex = String(grant.userId).replace(/^@[ct]_[0-9a-f]+_u_/, '').replace(/:.*$/, '');
        if (grant.role === 'ticket' && typeof grant.ticketRoomId === 'string') {
          state.ticket = true;
          state.selected = grant.ticketRoomId;
        }
        (grant.members || []).forEach(function (m) {
          if (!m || typeof m.id !== 'string') return;
          var name = typeof m.name === 'string' ? m.name : '';
          state.names[m.id] = name;
          if (m.id.replace(/-/g, '') === ownHex) state.ownId = m.id;
          // A ticket's people only name its messages: nobody there is offered a new conversation.
          else if (!state.ticket) state.colleagues.push({ id: m.id, name: name });
        });
        if (!state.ownId) throw new Error('no own member');
        state.view = grant.view === 'board' || grant.view === 'board-preview' ? 'board' : 'chat';
        return api('POST', '/chat/v1/login', { type: grant.loginType, token: grant.loginToken });
      })
      .then(function (session) {
        state.accessToken = session.access_token;
        setStatus('Chat collegata.');
        return syncOnce();
      })
      .then(function () { return publish(true); })
      .then(function () { window.setTimeout(syncLoop, SYNC_INTERVAL_MS); })
      .catch(fail);
  }

  if (window.morvaneNativeReady) start();
  else window.addEventListener('morvane.nativeReady', start, { once: true });
})();
