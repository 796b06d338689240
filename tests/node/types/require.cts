// The package through require(), as CommonJS code in TypeScript loads it.
import quorvel = require("quorvel-touch");

const connection: quorvel.Connection = quorvel.connect({ rotate: 90, mirror: "y", WebSocket: WebSocket });
connection.close();
// @ts-expect-error: quarter turns only
quorvel.emulate({ rotate: 120 });
